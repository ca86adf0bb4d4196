/*
 * Builds test images in two steps: solid_rgba fills a buffer with one colour, and the encoders
 * turn straight RGBA pixels into PNG, JPEG or lossless WebP bytes. encode_png uses libpng's
 * simplified API. encode_png_as instead lays out rows in a chosen colour type and depth and hands
 * them, through PngLayout, to write_png_rows, which drives libpng's full writer into a vector by
 * way of append_png_bytes. Each encoder throws std::runtime_error when its library reports a
 * failure.
 */
#pragma once
// Small encoded pictures made with the codec libraries themselves, for tests that need real
// image files without keeping binary fixtures. Header only: a test that includes it links the
// toolkit library, which brings the codecs.

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

namespace reko::test_support {

// width × height straight RGBA pixels, all of one colour.
inline std::vector<uint8_t> solid_rgba(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    // The sizes are multiplied as size_t so that a large width × height cannot overflow int; 2 × 3
    // pixels give 24 bytes, filled four at a time.
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    return px;
}

inline std::vector<uint8_t> encode_png(int width, int height, const std::vector<uint8_t>& rgba) {
    png_image img;
    // A png_image must start zeroed, its opaque pointer included, before the simplified write API
    // accepts it.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(width);
    img.height = png_uint_32(height);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer, libpng only stores the needed size in `size`; a row stride of 0 means
    // rows packed at width × 4 bytes.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error("png size");
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error("png write");
    out.resize(size);
    return out;
}

inline std::vector<uint8_t> encode_jpeg(int width, int height, const std::vector<uint8_t>& rgba, int quality = 95) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The pitch is width × 4 bytes of RGBA input; JPEG keeps no alpha, so the fourth byte is
    // dropped, and 4:4:4 leaves chroma unsubsampled.
    const int rc =
        tjCompress2(handle, rgba.data(), width, width * 4, height, TJPF_RGBA, &buffer, &size, TJSAMP_444, quality, 0);
    std::vector<uint8_t> out;
    if (rc == 0) out.assign(buffer, buffer + size);
    // The library allocated `buffer`; it is freed and the handle destroyed whether or not
    // compression worked, before any error is thrown.
    tjFree(buffer);
    tjDestroy(handle);
    if (rc != 0) throw std::runtime_error("jpeg write");
    return out;
}

inline std::vector<uint8_t> encode_webp(int width, int height, const std::vector<uint8_t>& rgba) {
    uint8_t* buffer = nullptr;
    // Lossless encode with a row stride of width × 4; a size of 0 means failure, and the output
    // buffer belongs to libwebp until WebPFree.
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &buffer);
    if (size == 0) throw std::runtime_error("webp write");
    std::vector<uint8_t> out(buffer, buffer + size);
    WebPFree(buffer);
    return out;
}

enum class PngForm { Rgba, Rgb, Gray, GrayAlpha, Palette, Rgba16 };

// libpng's write callback: the io pointer is the vector that write_png_rows passes to
// png_set_write_fn, and each block libpng emits is appended to it.
inline void append_png_bytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Everything write_png_rows needs. rows holds one pointer per row into bytes the caller owns,
// which must outlive the write; palette and palette_alpha are used only for the palette colour
// type.
struct PngLayout {
    int width, height;
    int depth;
    int color_type;
    bool interlaced;
    std::vector<png_bytep> rows;
    std::vector<png_color> palette;
    std::vector<png_byte> palette_alpha;
};

// libpng's writer over rows already laid out. An error jumps back here, past nothing that needs
// a destructor.
inline bool write_png_rows(PngLayout& layout, std::vector<uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 here and nonzero when libpng's error handler jumps back, in which case both
    // structs are freed and false is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_png_bytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.depth, layout.color_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (layout.color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
        png_set_tRNS(png, info, layout.palette_alpha.data(), int(layout.palette_alpha.size()), nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, layout.rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Straight RGBA pixels written in the given form with libpng's full writer: 16-bit samples are
// each byte doubled (v × 257), a palette holds every distinct colour with its alpha.
inline std::vector<uint8_t> encode_png_as(int width, int height, const std::vector<uint8_t>& rgba, PngForm form,
                                          bool interlaced) {
    // The defaults are 8-bit RGBA; the switch changes only the colour type or, for Rgba16, the
    // depth.
    PngLayout layout{width, height, 8, PNG_COLOR_TYPE_RGBA, interlaced, {}, {}, {}};
    switch (form) {
        case PngForm::Rgb:
            layout.color_type = PNG_COLOR_TYPE_RGB;
            break;
        case PngForm::Gray:
            layout.color_type = PNG_COLOR_TYPE_GRAY;
            break;
        case PngForm::GrayAlpha:
            layout.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
            break;
        case PngForm::Palette:
            layout.color_type = PNG_COLOR_TYPE_PALETTE;
            break;
        case PngForm::Rgba16:
            layout.depth = 16;
            break;
        case PngForm::Rgba:
            break;
    }
    // The row buffers are sized up front, and each row is finished before its data() pointer is
    // stored, so the pointers handed to libpng stay valid.
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
    std::vector<uint32_t> palette_keys;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t>& row = rows[size_t(y)];
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            switch (form) {
                case PngForm::Rgba:
                    row.insert(row.end(), p, p + 4);
                    break;
                case PngForm::Rgb:
                    row.insert(row.end(), p, p + 3);
                    break;
                case PngForm::Gray:
                    // Gray and GrayAlpha take the red sample as the grey level, with no mixing of
                    // channels.
                    row.push_back(p[0]);
                    break;
                case PngForm::GrayAlpha:
                    row.insert(row.end(), {p[0], p[3]});
                    break;
                case PngForm::Rgba16:
                    for (int c = 0; c < 4; ++c) row.insert(row.end(), {p[c], p[c]});  // v × 257, big-endian
                    break;
                case PngForm::Palette: {
                    // Packs the RGBA bytes into one key; opaque red (255, 0, 0, 255) gives
                    // 0xFF0000FF.
                    const uint32_t key = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                    auto found = std::find(palette_keys.begin(), palette_keys.end(), key);
                    if (found == palette_keys.end()) {
                        palette_keys.push_back(key);
                        layout.palette.push_back(png_color{p[0], p[1], p[2]});
                        layout.palette_alpha.push_back(p[3]);
                        found = palette_keys.end() - 1;
                    }
                    // The pixel stores its colour's position in first-seen order: an image of red
                    // then blue pixels gets palette indices 0 and 1.
                    row.push_back(uint8_t(found - palette_keys.begin()));
                    break;
                }
            }
        }
        layout.rows.push_back(row.data());
    }
    std::vector<uint8_t> out;
    if (!write_png_rows(layout, out)) throw std::runtime_error("png write");
    return out;
}

}  // namespace reko::test_support
