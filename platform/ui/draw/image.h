#pragma once
// Decoded pictures as shared pixel buffers: a thumbnail or a video frame is handed to every
// scene that shows it without copying its pixels.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/base/result.h"

namespace mavo_ui {

enum class PixelFormat : uint8_t {
    // Four bytes per pixel in memory order B, G, R, A, colour premultiplied by alpha
    // (a native-endian 32-bit ARGB word on little-endian machines).
    Bgra8Premultiplied,
    // Four bytes per pixel B, G, R, X; the fourth byte is ignored and the picture is opaque.
    Bgrx8,
};

class Image {
public:
    // Largest side accepted, in pixels: the rasteriser cannot address more.
    static constexpr uint32_t k_max_side = 32767;

    // Takes over a pixel vector. The stride is the byte distance between rows; it must be a
    // multiple of 4 and at least width × 4, and the vector must hold height rows.
    static mavo::Result<Image> from_pixels(uint32_t width, uint32_t height, uint32_t stride, PixelFormat format,
                                           std::vector<uint8_t> pixels);

    // Shares pixels that someone else owns (a media buffer); `owner` keeps them alive for as long
    // as any copy of the image exists. The same checks as from_pixels apply to `byte_count`.
    static mavo::Result<Image> wrap(uint32_t width, uint32_t height, uint32_t stride, PixelFormat format,
                                    const uint8_t* pixels, size_t byte_count, std::shared_ptr<const void> owner);

    // Converts straight (non-premultiplied) RGBA bytes, tightly packed.
    static mavo::Result<Image> from_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

    uint32_t width() const { return data_->width; }
    uint32_t height() const { return data_->height; }
    uint32_t stride() const { return data_->stride; }
    PixelFormat format() const { return data_->format; }
    const uint8_t* pixels() const { return data_->pixels; }

    // Two images are the same when they share one pixel buffer.
    friend bool operator==(const Image& a, const Image& b) { return a.data_ == b.data_; }

private:
    struct Data {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t stride = 0;
        PixelFormat format = PixelFormat::Bgra8Premultiplied;
        const uint8_t* pixels = nullptr;
        std::shared_ptr<const void> owner;
    };

    explicit Image(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

    std::shared_ptr<const Data> data_;
};

}  // namespace mavo_ui
