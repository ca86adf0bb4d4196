#include "platform/ui/image_store/decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include "platform/base/c_handle.h"

namespace mavo_ui::image_store {

namespace {

constexpr uint8_t k_png_magic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool starts_with(std::span<const uint8_t> bytes, size_t offset, std::span<const uint8_t> magic) {
    return bytes.size() >= offset + magic.size() && std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

bool starts_with(std::span<const uint8_t> bytes, size_t offset, std::string_view magic) {
    return starts_with(bytes, offset, std::span(reinterpret_cast<const uint8_t*>(magic.data()), magic.size()));
}

mavo::Status check_dimensions(uint32_t width, uint32_t height, const DecodeLimits& limits) {
    if (width == 0 || height == 0) return mavo::err("image has no pixels");
    if (width > limits.max_side || height > limits.max_side)
        return mavo::err(fmt::format("image of {}x{} pixels is larger than {} on a side", width, height, limits.max_side));
    return mavo::Ok{};
}

// Straight-alpha BGRA to the premultiplied form Cairo composites, with the same rounding as
// Image::from_rgba.
void premultiply_bgra(std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) continue;
        pixels[i + 0] = uint8_t((pixels[i + 0] * a + 127) / 255);
        pixels[i + 1] = uint8_t((pixels[i + 1] * a + 127) / 255);
        pixels[i + 2] = uint8_t((pixels[i + 2] * a + 127) / 255);
    }
}

using TjHandle = mavo::CHandle<void, tjDestroy>;

bool wants_cover(const DecodeLimits& limits) { return limits.cover_width > 0 && limits.cover_height > 0; }

// The size a width by height picture comes out at: scaled down (never up) to the smallest size
// that still covers the box, each side at least 1.
std::pair<uint32_t, uint32_t> covering_size(uint32_t width, uint32_t height, const DecodeLimits& limits) {
    if (!wants_cover(limits)) return {width, height};
    const uint64_t w = width, h = height, box_w = limits.cover_width, box_h = limits.cover_height;
    // Whole numbers throughout: the side that binds comes out at exactly the box's length.
    if (box_w * h >= box_h * w) {
        if (box_w >= w) return {width, height};
        return {uint32_t(box_w), uint32_t(std::max<uint64_t>(1, (h * box_w + w - 1) / w))};
    }
    if (box_h >= h) return {width, height};
    return {uint32_t(std::max<uint64_t>(1, (w * box_h + h - 1) / h)), uint32_t(box_h)};
}

// The smallest scale the decoder offers that keeps the longer side at `preferred` or more and,
// when a box is given, still covers it.
tjscalingfactor jpeg_scale(int width, int height, const DecodeLimits& limits) {
    tjscalingfactor best{1, 1};
    const uint32_t preferred = limits.preferred_side;
    if (preferred == 0 && !wants_cover(limits)) return best;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (factors == nullptr) return best;
    const auto [cover_width, cover_height] = covering_size(uint32_t(width), uint32_t(height), limits);
    const int longer = std::max(width, height);
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num >= f.denom) continue;
        const bool keeps_preferred = preferred == 0 || TJSCALED(longer, f) >= int(preferred);
        const bool covers = !wants_cover(limits) ||
                            (TJSCALED(width, f) >= int(cover_width) && TJSCALED(height, f) >= int(cover_height));
        if ((keeps_preferred || wants_cover(limits)) && covers && f.num * best.denom < best.num * f.denom) best = f;
    }
    return best;
}

// Averages each output pixel over the source pixels it stands for; the pixels are premultiplied,
// so averaging the four channels alike is right.
mavo::Result<Image> scale_down(const Image& source, uint32_t width, uint32_t height) {
    if (width >= source.width() && height >= source.height()) return source;
    const uint32_t stride = width * 4;
    std::vector<uint8_t> out(size_t(stride) * height);
    const uint8_t* in = source.pixels();
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t y0 = uint32_t(uint64_t(y) * source.height() / height);
        const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * source.height() / height));
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t x0 = uint32_t(uint64_t(x) * source.width() / width);
            const uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * source.width() / width));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy) {
                const uint8_t* row = in + size_t(sy) * source.stride();
                for (uint32_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += row[sx * 4 + c];
            }
            const uint64_t count = uint64_t(y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; ++c) out[size_t(y) * stride + x * 4 + c] = uint8_t((sum[c] + count / 2) / count);
        }
    }
    return Image::from_pixels(width, height, stride, PixelFormat::Bgra8Premultiplied, std::move(out));
}

mavo::Result<Image> fitted(mavo::Result<Image> decoded, const DecodeLimits& limits) {
    if (!decoded || !wants_cover(limits)) return decoded;
    const auto [width, height] = covering_size(decoded->width(), decoded->height(), limits);
    return scale_down(*decoded, width, height);
}

mavo::Result<Image> decode_jpeg(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    const TjHandle handle(tjInitDecompress());
    if (!handle) return mavo::err("JPEG decoder could not start");
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) != 0)
        return mavo::err(fmt::format("unreadable JPEG header: {}", tjGetErrorStr2(handle.get())));
    if (width <= 0 || height <= 0) return mavo::err("image has no pixels");
    if (auto ok = check_dimensions(uint32_t(width), uint32_t(height), limits); !ok) return mavo::err(ok.error());

    const tjscalingfactor scale = jpeg_scale(width, height, limits);
    const int out_width = TJSCALED(width, scale);
    const int out_height = TJSCALED(height, scale);
    const uint32_t stride = uint32_t(out_width) * 4;
    std::vector<uint8_t> pixels(size_t(stride) * uint32_t(out_height));
    // An endless progressive scan sequence is refused rather than decoded for ever.
    const int flags = TJFLAG_LIMITSCANS;
    if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.data(), out_width,
                      int(stride), out_height, TJPF_BGRA, flags) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL)
        return mavo::err(fmt::format("broken JPEG: {}", tjGetErrorStr2(handle.get())));
    // TJPF_BGRA fills alpha with 255, so the pixels are already premultiplied.
    return Image::from_pixels(uint32_t(out_width), uint32_t(out_height), stride, PixelFormat::Bgra8Premultiplied,
                              std::move(pixels));
}

mavo::Result<Image> decode_png(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return mavo::err(fmt::format("unreadable PNG header: {}", png.message));
    // Frees libpng's reading state (the struct itself is ours) on every way out.
    const mavo::CHandle<png_image, png_image_free> reading(&png);
    if (auto ok = check_dimensions(png.width, png.height, limits); !ok) return mavo::err(ok.error());
    png.format = PNG_FORMAT_BGRA;
    const uint32_t stride = png.width * 4;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), png_int_32(stride), nullptr))
        return mavo::err(fmt::format("broken PNG: {}", png.message));
    premultiply_bgra(pixels);
    return Image::from_pixels(png.width, png.height, stride, PixelFormat::Bgra8Premultiplied, std::move(pixels));
}

mavo::Result<Image> decode_webp(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return mavo::err("WebP decoder could not start");
    if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK)
        return mavo::err("unreadable WebP header");
    if (config.input.has_animation) return mavo::err("animated WebP is not shown");
    if (config.input.width <= 0 || config.input.height <= 0) return mavo::err("image has no pixels");
    const uint32_t width = uint32_t(config.input.width);
    const uint32_t height = uint32_t(config.input.height);
    if (auto ok = check_dimensions(width, height, limits); !ok) return mavo::err(ok.error());

    // The decoder scales while decoding, so a large picture never exists at full size here.
    const auto [out_width, out_height] = covering_size(width, height, limits);
    if (out_width != width || out_height != height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = int(out_width);
        config.options.scaled_height = int(out_height);
    }
    const uint32_t stride = out_width * 4;
    std::vector<uint8_t> pixels(size_t(stride) * out_height);
    // MODE_bgrA is already premultiplied.
    config.output.colorspace = MODE_bgrA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return mavo::err(fmt::format("broken WebP (status {})", int(status)));
    return Image::from_pixels(out_width, out_height, stride, PixelFormat::Bgra8Premultiplied, std::move(pixels));
}

}  // namespace

ImageFormat sniff_format(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return ImageFormat::Jpeg;
    if (starts_with(bytes, 0, std::span(k_png_magic))) return ImageFormat::Png;
    if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return ImageFormat::Webp;
    return ImageFormat::Unknown;
}

std::string_view format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg: return "JPEG";
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Webp: return "WebP";
        case ImageFormat::Unknown: break;
    }
    return "unknown";
}

mavo::Result<Image> decode_image(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    if (bytes.size() > limits.max_encoded_bytes)
        return mavo::err(fmt::format("{} encoded bytes is more than the {} accepted", bytes.size(),
                                     limits.max_encoded_bytes));
    switch (sniff_format(bytes)) {
        case ImageFormat::Jpeg: return fitted(decode_jpeg(bytes, limits), limits);
        case ImageFormat::Png: return fitted(decode_png(bytes, limits), limits);
        case ImageFormat::Webp: return decode_webp(bytes, limits);
        case ImageFormat::Unknown: break;
    }
    return mavo::err("not a JPEG, PNG or WebP image");
}

}  // namespace mavo_ui::image_store
