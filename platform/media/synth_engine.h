#pragma once
// An engine that decodes nothing: the picture is drawn from the playback position, which
// follows the monotonic clock while playing. Used where no real stream may be fetched.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/engine_backend.h"
#include "platform/media/frame_slot.h"

namespace media::engine::detail {

// Draws the synthesized picture for `position_ms` into `pixels` (Frame's format, rows of
// `stride` bytes). Pictures of positions in different 1/30 s steps differ.
void paint_synthesized_picture(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride, uint64_t position_ms,
                               uint64_t duration_ms);

class SynthEngine final : public EngineBackend {
public:
    using Clock = std::chrono::steady_clock;

    explicit SynthEngine(uint64_t duration_ms);

    bool real_decode() const override { return false; }
    void open(const std::string& url) override;
    void release_stream() override;
    void play() override;
    void pause() override;
    void seek(uint64_t ms) override;
    bool play_requested() const override { return playing_; }
    void advance() override;
    std::optional<Frame> latest_frame() const override { return slot_.get(); }
    uint64_t position_ms() const override;
    void set_target_size(uint32_t width, uint32_t height) override;
    std::optional<Clock::time_point> next_picture_due() const override;

    static constexpr uint32_t k_default_width = 640;
    static constexpr uint32_t k_default_height = 360;
    static constexpr uint64_t k_frames_per_second = 30;

private:
    void refresh_picture();
    std::shared_ptr<std::vector<uint8_t>> free_canvas(size_t bytes);

    uint64_t length_ms_;
    bool playing_ = false;
    uint64_t anchor_ms_ = 0;  // the position at anchor_time_
    Clock::time_point anchor_time_{};
    uint32_t width_ = k_default_width;
    uint32_t height_ = k_default_height;

    FrameSlot slot_;
    std::optional<uint64_t> shown_step_;
    uint32_t shown_width_ = 0;
    uint32_t shown_height_ = 0;
    // Canvases are reused once no Frame refers to them any more.
    std::vector<std::shared_ptr<std::vector<uint8_t>>> canvases_;
};

}  // namespace media::engine::detail
