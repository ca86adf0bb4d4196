#include "platform/ui/image_store/decode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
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
        return mavo::err(
            fmt::format("image of {}x{} pixels is larger than {} on a side", width, height, limits.max_side));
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
                    for (uint32_t c = 0; c < 4; ++c) sum[c] += row[sx * 4 + c];
            }
            const uint64_t count = uint64_t(y1 - y0) * (x1 - x0);
            for (uint32_t c = 0; c < 4; ++c)
                out[size_t(y) * stride + x * 4 + c] = uint8_t((sum[c] + count / 2) / count);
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

// ---- PNG ----
//
// A PNG is read a row at a time and each row is folded into the scaled picture at once, so a
// large file never exists whole at its full size: a 4096 × 4096 picture drawn as a thumbnail
// costs its small result and a few rows, not 64 MB.

// What libpng reads from: the fetched bytes.
struct PngBytes {
    std::span<const uint8_t> bytes;
    size_t offset = 0;
    std::string error;
};

void png_read_bytes(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<PngBytes*>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->offset) png_error(png, "data ends early");
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

// Keeps the reason and jumps back to the guarded step; libpng would print it otherwise.
[[noreturn]] void png_on_error(png_structp png, png_const_charp message) {
    static_cast<PngBytes*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

// Runs one step of libpng calls. libpng reports an error by a long jump back to here, so a step
// holds nothing that needs a destructor: everything it touches lives outside it.
template <class Step>
bool png_guarded(png_structp png, Step&& step) {
    if (setjmp(png_jmpbuf(png))) return false;
    step();
    return true;
}

class PngReader {
public:
    explicit PngReader(std::span<const uint8_t> bytes) : source_{bytes, 0, {}} {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source_, png_on_error, png_on_warning);
        if (png_) info_ = png_create_info_struct(png_);
        if (info_) png_set_read_fn(png_, &source_, png_read_bytes);
    }
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool started() const { return info_ != nullptr; }
    const std::string& error() const { return source_.error; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool interlaced() const { return interlaced_; }

    // The header, with every form of pixel set to come out as straight 8-bit BGRA.
    bool read_header() {
        return png_guarded(png_, [this] {
            png_read_info(png_, info_);
            width_ = png_get_image_width(png_, info_);
            height_ = png_get_image_height(png_, info_);
            interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
            const int color = png_get_color_type(png_, info_);
            const int depth = png_get_bit_depth(png_, info_);
            if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
            if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
            if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
            if (depth == 16) png_set_scale_16(png_);
            if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
            // A file that names its gamma is brought to the screen's; one that does not is
            // taken as sRGB and left alone.
            png_set_gamma(png_, PNG_DEFAULT_sRGB, PNG_DEFAULT_sRGB);
            png_set_bgr(png_);
            png_set_filler(png_, 0xff, PNG_FILLER_AFTER);
        });
    }

    // Every row into `rows` (one pointer per row, each width × 4 bytes), interlacing undone.
    bool read_whole(png_bytepp rows) {
        return png_guarded(png_, [this, rows] {
            (void)png_set_interlace_handling(png_);
            png_read_update_info(png_, info_);
            png_read_image(png_, rows);
        });
    }

    // Rows as the file stores them, for `for_each_row`: an interlaced file in its seven passes.
    bool start_rows() {
        return png_guarded(png_, [this] { png_read_update_info(png_, info_); });
    }
    bool read_row(uint8_t* row) {
        return png_guarded(png_, [this, row] { png_read_row(png_, row, nullptr); });
    }

private:
    PngBytes source_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool interlaced_ = false;
};

// Folds source pixels into their output pixels as they arrive and averages each output pixel
// over the source pixels it stands for, the same box as `scale_down`. Rows that arrive in order
// need one output row of sums; an interlaced file visits every row in each pass, so its sums
// cover the whole output.
class BoxScaler {
public:
    BoxScaler(uint32_t source_width, uint32_t source_height, uint32_t width, uint32_t height, bool rows_in_order)
        : width_(width),
          height_(height),
          column_of_(spans(source_width, width, column_count_)),
          row_of_(spans(source_height, height, row_count_)),
          held_rows_(rows_in_order ? 1 : height),
          sums_(size_t(width) * held_rows_ * 4),
          out_(size_t(width) * height * 4) {}

    // The largest number of source pixels one output pixel stands for.
    static uint64_t largest_box(uint32_t source_width, uint32_t source_height, uint32_t width, uint32_t height) {
        return uint64_t((source_width + width - 1) / width) * ((source_height + height - 1) / height);
    }

    // `count` straight BGRA pixels of source row `y`, at columns first_x, first_x + step, ...
    void add(uint32_t y, const uint8_t* pixels, uint32_t count, uint32_t first_x, uint32_t step) {
        const uint32_t out_row = row_of_[y];
        if (held_rows_ == 1 && out_row != current_row_) {
            flush(current_row_);
            current_row_ = out_row;
        }
        uint32_t* row_sums = &sums_[size_t(held_rows_ == 1 ? 0 : out_row) * width_ * 4];
        for (uint32_t i = 0, x = first_x; i < count; ++i, x += step) {
            const uint8_t* p = pixels + size_t(i) * 4;
            const unsigned a = p[3];
            uint32_t* sum = row_sums + size_t(column_of_[x]) * 4;
            // Premultiplied as Cairo composites it, with the rounding `premultiply_bgra` uses.
            sum[0] += a == 255 ? p[0] : (p[0] * a + 127) / 255;
            sum[1] += a == 255 ? p[1] : (p[1] * a + 127) / 255;
            sum[2] += a == 255 ? p[2] : (p[2] * a + 127) / 255;
            sum[3] += a;
        }
    }

    mavo::Result<Image> finish() {
        if (held_rows_ == 1) {
            flush(current_row_);
        } else {
            for (uint32_t r = 0; r < height_; ++r) flush(r);
        }
        return Image::from_pixels(width_, height_, width_ * 4, PixelFormat::Bgra8Premultiplied, std::move(out_));
    }

private:
    // Which output index each source index falls in, and how many source indices each output
    // index gathers: output i takes [i × source / out, (i + 1) × source / out).
    static std::vector<uint32_t> spans(uint32_t source, uint32_t out, std::vector<uint32_t>& counts) {
        std::vector<uint32_t> index_of(source);
        counts.assign(out, 0);
        for (uint32_t i = 0; i < out; ++i) {
            const uint32_t first = uint32_t(uint64_t(i) * source / out);
            const uint32_t end = std::max(first + 1, uint32_t(uint64_t(i + 1) * source / out));
            for (uint32_t s = first; s < end && s < source; ++s) index_of[s] = i;
            counts[i] = end - first;
        }
        return index_of;
    }

    void flush(uint32_t out_row) {
        uint32_t* row_sums = &sums_[size_t(held_rows_ == 1 ? 0 : out_row) * width_ * 4];
        uint8_t* out = &out_[size_t(out_row) * width_ * 4];
        for (uint32_t x = 0; x < width_; ++x) {
            const uint32_t count = column_count_[x] * row_count_[out_row];
            for (size_t c = 0; c < 4; ++c) {
                uint32_t& sum = row_sums[size_t(x) * 4 + c];
                out[size_t(x) * 4 + c] = uint8_t((uint64_t(sum) + count / 2) / count);
                sum = 0;
            }
        }
    }

    uint32_t width_;
    uint32_t height_;
    std::vector<uint32_t> column_count_;
    std::vector<uint32_t> row_count_;
    std::vector<uint32_t> column_of_;
    std::vector<uint32_t> row_of_;
    uint32_t held_rows_;
    uint32_t current_row_ = 0;
    std::vector<uint32_t> sums_;
    std::vector<uint8_t> out_;
};

mavo::Result<Image> png_failure(const PngReader& reader, std::string_view what) {
    return mavo::err(fmt::format("{}: {}", what, reader.error().empty() ? "unknown error" : reader.error()));
}

mavo::Result<Image> decode_whole_png(PngReader& reader) {
    const uint32_t stride = reader.width() * 4;
    std::vector<uint8_t> pixels(size_t(stride) * reader.height());
    std::vector<png_bytep> rows(reader.height());
    for (uint32_t y = 0; y < reader.height(); ++y) rows[y] = pixels.data() + size_t(y) * stride;
    if (!reader.read_whole(rows.data())) return png_failure(reader, "broken PNG");
    premultiply_bgra(pixels);
    return Image::from_pixels(reader.width(), reader.height(), stride, PixelFormat::Bgra8Premultiplied,
                              std::move(pixels));
}

mavo::Result<Image> decode_scaled_png(PngReader& reader, uint32_t width, uint32_t height) {
    const uint32_t source_width = reader.width();
    const uint32_t source_height = reader.height();
    BoxScaler scaler(source_width, source_height, width, height, !reader.interlaced());
    if (!reader.start_rows()) return png_failure(reader, "broken PNG");
    std::vector<uint8_t> row(size_t(source_width) * 4);
    if (!reader.interlaced()) {
        for (uint32_t y = 0; y < source_height; ++y) {
            if (!reader.read_row(row.data())) return png_failure(reader, "broken PNG");
            scaler.add(y, row.data(), source_width, 0, 1);
        }
        return scaler.finish();
    }
    // Each of the seven passes is a small picture of every so many pixels; libpng skips the
    // passes an image is too small to have.
    for (int pass = 0; pass < 7; ++pass) {
// libpng's pass macros mix int and unsigned arithmetic of their own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
        const auto columns = uint32_t(PNG_PASS_COLS(source_width, pass));
        const auto rows = uint32_t(PNG_PASS_ROWS(source_height, pass));
#pragma GCC diagnostic pop
        if (columns == 0 || rows == 0) continue;
        for (uint32_t r = 0; r < rows; ++r) {
            if (!reader.read_row(row.data())) return png_failure(reader, "broken PNG");
            scaler.add(PNG_ROW_FROM_PASS_ROW(r, pass), row.data(), columns, PNG_PASS_START_COL(pass),
                       PNG_PASS_COL_OFFSET(pass));
        }
    }
    return scaler.finish();
}

mavo::Result<Image> decode_png(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    PngReader reader(bytes);
    if (!reader.started()) return mavo::err("PNG decoder could not start");
    if (!reader.read_header()) return png_failure(reader, "unreadable PNG header");
    if (auto ok = check_dimensions(reader.width(), reader.height(), limits); !ok) return mavo::err(ok.error());

    const auto [width, height] = covering_size(reader.width(), reader.height(), limits);
    if (width == reader.width() && height == reader.height()) return decode_whole_png(reader);
    const uint64_t out_pixels = uint64_t(width) * height;
    const uint64_t source_pixels = uint64_t(reader.width()) * reader.height();
    // Sums of one box must fit their 32 bits; and an interlaced file keeps sums (16 bytes) for
    // every output pixel, which is only worth it while they take less than the whole picture.
    const bool sums_fit = BoxScaler::largest_box(reader.width(), reader.height(), width, height) * 255 <= UINT32_MAX;
    const bool sums_smaller = !reader.interlaced() || out_pixels * 16 <= source_pixels * 4;
    if (sums_fit && sums_smaller) return decode_scaled_png(reader, width, height);
    auto whole = decode_whole_png(reader);
    if (!whole) return whole;
    return scale_down(*whole, width, height);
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
        case ImageFormat::Jpeg:
            return "JPEG";
        case ImageFormat::Png:
            return "PNG";
        case ImageFormat::Webp:
            return "WebP";
        case ImageFormat::Unknown:
            break;
    }
    return "unknown";
}

mavo::Result<Image> decode_image(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    if (bytes.size() > limits.max_encoded_bytes)
        return mavo::err(
            fmt::format("{} encoded bytes is more than the {} accepted", bytes.size(), limits.max_encoded_bytes));
    switch (sniff_format(bytes)) {
        case ImageFormat::Jpeg:
            return fitted(decode_jpeg(bytes, limits), limits);
        case ImageFormat::Png:
            return decode_png(bytes, limits);
        case ImageFormat::Webp:
            return decode_webp(bytes, limits);
        case ImageFormat::Unknown:
            break;
    }
    return mavo::err("not a JPEG, PNG or WebP image");
}

}  // namespace mavo_ui::image_store
