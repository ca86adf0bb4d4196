#pragma once
// One decoded picture as the engine hands it to the UI.

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace media::engine {

// Pixels are 32 bits each, blue-green-red-unused in memory on little-endian machines (unused-red-
// green-blue on big-endian ones): in both cases exactly Cairo's CAIRO_FORMAT_RGB24, so a picture
// can be drawn straight from the engine's buffer. The unused byte is undefined.
inline constexpr bool k_frame_is_bgrx = std::endian::native == std::endian::little;
inline constexpr uint32_t k_frame_bytes_per_pixel = 4;

struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;    // bytes from one row to the next, at least width * 4
    uint64_t pts_ms = 0;    // presentation time in the stream
    uint64_t sequence = 0;  // grows with every new picture, so a reader can tell new from old
    // When the decoder handed the picture over: how long it then waits to be shown is the
    // presentation latency.
    std::chrono::steady_clock::time_point ready_at{};

    // Shares ownership of the decoder's own buffer: holding a Frame keeps the picture valid and
    // unchanged however long the reader needs it.
    std::shared_ptr<const uint8_t> pixels;

    size_t size_bytes() const { return size_t(stride) * height; }
    std::span<const uint8_t> bytes() const { return {pixels.get(), pixels ? size_bytes() : 0}; }
};

}  // namespace media::engine
