/*
 * Builds Image values after checking their pixel layout. from_pixels and wrap both pass through
 * check_layout and then fill a shared Data record. from_pixels keeps its vector alive through a
 * shared pointer, and wrap keeps the pixels alive through the caller's owner. from_rgba converts
 * straight RGBA into premultiplied BGRA and hands the result to from_pixels.
 */
#include "platform/ui/draw/image.h"

#include <fmt/format.h>

namespace mavo_ui {

namespace {

// The checks run in a fixed order: empty, too large, stride, then buffer size. Products are taken
// in 64 bits, so a large stride times the height cannot wrap around and pass the size check.
mavo::Status check_layout(uint32_t width, uint32_t height, uint32_t stride, size_t byte_count) {
    if (width == 0 || height == 0) return mavo::err("image has no pixels");
    if (width > Image::k_max_side || height > Image::k_max_side)
        return mavo::err(fmt::format("image of {}x{} pixels is too large", width, height));
    if (stride % 4 != 0 || uint64_t(stride) < uint64_t(width) * 4)
        return mavo::err(fmt::format("image stride {} does not fit a width of {}", stride, width));
    if (uint64_t(stride) * height > byte_count)
        return mavo::err(fmt::format("image needs {} bytes, got {}", uint64_t(stride) * height, byte_count));
    return mavo::Ok{};
}

}  // namespace

mavo::Result<Image> Image::from_pixels(uint32_t width, uint32_t height, uint32_t stride, PixelFormat format,
                                       std::vector<uint8_t> pixels) {
    if (auto ok = check_layout(width, height, stride, pixels.size()); !ok) return mavo::err(ok.error());
    // data->pixels points into the vector's storage, which stays in place because the shared
    // pointer owns the vector as const and never changes it.
    auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
    auto data = std::make_shared<Data>();
    data->width = width;
    data->height = height;
    data->stride = stride;
    data->format = format;
    data->pixels = owned->data();
    data->owner = std::move(owned);
    return Image(std::move(data));
}

mavo::Result<Image> Image::wrap(uint32_t width, uint32_t height, uint32_t stride, PixelFormat format,
                                const uint8_t* pixels, size_t byte_count, std::shared_ptr<const void> owner) {
    if (pixels == nullptr) return mavo::err("image has no pixel buffer");
    if (auto ok = check_layout(width, height, stride, byte_count); !ok) return mavo::err(ok.error());
    auto data = std::make_shared<Data>();
    data->width = width;
    data->height = height;
    data->stride = stride;
    data->format = format;
    data->pixels = pixels;
    data->owner = std::move(owner);
    return Image(std::move(data));
}

mavo::Result<Image> Image::from_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
    // A 0x0 request with an empty span passes this check and is rejected by the next one.
    if (uint64_t(width) * height * 4 != rgba.size())
        return mavo::err(fmt::format("{} RGBA bytes do not make a {}x{} image", rgba.size(), width, height));
    if (width == 0 || height == 0 || width > k_max_side || height > k_max_side)
        return mavo::err(fmt::format("image of {}x{} pixels is out of range", width, height));
    std::vector<uint8_t> out(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        // Rounded premultiplication: (c·a + 127) / 255.
        out[i + 0] = uint8_t((rgba[i + 2] * a + 127) / 255);
        out[i + 1] = uint8_t((rgba[i + 1] * a + 127) / 255);
        out[i + 2] = uint8_t((rgba[i + 0] * a + 127) / 255);
        out[i + 3] = uint8_t(a);
    }
    // The rows are tightly packed, so the stride is width × 4, which cannot overflow once width is
    // at most k_max_side.
    return from_pixels(width, height, width * 4, PixelFormat::Bgra8Premultiplied, std::move(out));
}

}  // namespace mavo_ui
