#include "platform/ui/image_store/decode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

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

struct TjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// The smallest scale the decoder offers that keeps the longer side at `preferred` or more.
tjscalingfactor jpeg_scale(int width, int height, uint32_t preferred) {
    tjscalingfactor best{1, 1};
    if (preferred == 0) return best;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (factors == nullptr) return best;
    const int longer = std::max(width, height);
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num >= f.denom) continue;
        const int scaled = TJSCALED(longer, f);
        if (scaled >= int(preferred) && f.num * best.denom < best.num * f.denom) best = f;
    }
    return best;
}

mavo::Result<Image> decode_jpeg(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    std::unique_ptr<void, TjDeleter> handle(tjInitDecompress());
    if (!handle) return mavo::err("JPEG decoder could not start");
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) != 0)
        return mavo::err(fmt::format("unreadable JPEG header: {}", tjGetErrorStr2(handle.get())));
    if (width <= 0 || height <= 0) return mavo::err("image has no pixels");
    if (auto ok = check_dimensions(uint32_t(width), uint32_t(height), limits); !ok) return mavo::err(ok.error());

    const tjscalingfactor scale = jpeg_scale(width, height, limits.preferred_side);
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
    if (auto ok = check_dimensions(png.width, png.height, limits); !ok) {
        png_image_free(&png);
        return mavo::err(ok.error());
    }
    png.format = PNG_FORMAT_BGRA;
    const uint32_t stride = png.width * 4;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), png_int_32(stride), nullptr)) {
        std::string reason = png.message;
        png_image_free(&png);
        return mavo::err(fmt::format("broken PNG: {}", reason));
    }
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

    const uint32_t stride = width * 4;
    std::vector<uint8_t> pixels(size_t(stride) * height);
    // MODE_bgrA is already premultiplied.
    config.output.colorspace = MODE_bgrA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return mavo::err(fmt::format("broken WebP (status {})", int(status)));
    return Image::from_pixels(width, height, stride, PixelFormat::Bgra8Premultiplied, std::move(pixels));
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
        case ImageFormat::Jpeg: return decode_jpeg(bytes, limits);
        case ImageFormat::Png: return decode_png(bytes, limits);
        case ImageFormat::Webp: return decode_webp(bytes, limits);
        case ImageFormat::Unknown: break;
    }
    return mavo::err("not a JPEG, PNG or WebP image");
}

}  // namespace mavo_ui::image_store
