/*
 * Produces a synthetic video stream in memory. Position comes from a clock anchor: anchor_ms_
 * alone while paused, plus the time since anchor_time_ while playing, never past the length.
 * open() makes the stream ready and paused at once, and play, pause and seek move the anchor. The
 * owner calls advance() when next_picture_due() says to; advance ends the stream at its length and
 * repaints when the step or the size has changed. Painted canvases are pooled and reused once no
 * handed-out Frame refers to them.
 */
#include "platform/media/synth_engine.h"

#include <algorithm>
#include <cstring>

namespace media::engine::detail {
namespace {

constexpr size_t k_max_pooled_canvases = 3;

// A colour wheel in six linear pieces; `turn` in [0, 1536).
void hue_to_rgb(uint32_t turn, uint8_t& r, uint8_t& g, uint8_t& b) {
    // Example: turn 300 lies in piece 1 with rise 44 and fall 211, giving r 211, g 255, b 0.
    uint8_t rise = uint8_t(turn % 256);
    uint8_t fall = uint8_t(255 - rise);
    switch (turn / 256 % 6) {
        case 0:
            r = 255, g = rise, b = 0;
            break;
        case 1:
            r = fall, g = 255, b = 0;
            break;
        case 2:
            r = 0, g = 255, b = rise;
            break;
        case 3:
            r = 0, g = fall, b = 255;
            break;
        case 4:
            r = rise, g = 0, b = 255;
            break;
        default:
            r = 255, g = 0, b = fall;
            break;
    }
}

void put_pixel(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
    // The byte order is fixed at compile time; the fourth byte is always 255.
    if constexpr (k_frame_is_bgrx) {
        p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    } else {
        p[0] = 255, p[1] = r, p[2] = g, p[3] = b;
    }
}

}  // namespace

void paint_synthesized_picture(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride, uint64_t position_ms,
                               uint64_t duration_ms) {
    if (width == 0 || height == 0) return;
    // Example at 30 steps per second: position 2500 ms is step 75.
    uint64_t step = position_ms * SynthEngine::k_frames_per_second / 1000;

    // A slowly turning background with a bright bar that sweeps across once every 2 s.
    uint8_t r, g, b;
    // Four turns per step, so the 1536-turn hue cycle takes 384 steps. It is drawn at a third of
    // full brightness.
    hue_to_rgb(uint32_t(step * 4 % 1536), r, g, b);
    uint8_t* first = pixels;
    for (uint32_t x = 0; x < width; ++x) put_pixel(first + x * k_frame_bytes_per_pixel, r / 3, g / 3, b / 3);
    uint32_t bar_width = std::max<uint32_t>(2, width / 24);
    // The bar moves with step % 60, from x 0 at 0 to width - bar_width at 59. Example: width 480
    // and bar 20 at step 30 give 30 * 460 / 59 = 233. The min keeps widths below the bar's own
    // width from underflowing.
    uint32_t bar_x = uint32_t(step % 60 * (width - std::min(width, bar_width)) / 59);
    for (uint32_t x = bar_x; x < std::min(width, bar_x + bar_width); ++x) {
        put_pixel(first + x * k_frame_bytes_per_pixel, 240, 240, 240);
    }
    uint32_t row_bytes = width * k_frame_bytes_per_pixel;
    // Rows are copied stride apart, so any bytes past row_bytes are left untouched.
    for (uint32_t y = 1; y < height; ++y) std::memcpy(pixels + size_t(y) * stride, first, row_bytes);

    // A progress line along the bottom edge.
    uint32_t line = std::max<uint32_t>(1, height / 60);
    // Example: width 480, position 1500 and duration 3000 fill 240 pixels; a zero duration fills
    // none.
    uint32_t filled = duration_ms ? uint32_t(std::min(position_ms, duration_ms) * width / duration_ms) : 0;
    for (uint32_t y = height - std::min(height, line); y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            if (x < filled)
                put_pixel(row + x * k_frame_bytes_per_pixel, 230, 40, 40);
            else
                put_pixel(row + x * k_frame_bytes_per_pixel, 60, 60, 60);
        }
    }
}

SynthEngine::SynthEngine(uint64_t duration_ms) : length_ms_(duration_ms) {}

void SynthEngine::open(const std::string&) {
    // Any earlier stream is dropped first; the address itself is never used.
    release_stream();
    reset_stream_facts();
    set_state(PlaybackState::Loading);
    // Nothing to fetch: the stream is ready at once, as a fully buffered real one would be.
    set_buffering(100);
    set_duration(length_ms_);
    set_state(PlaybackState::Paused);
    refresh_picture();
}

void SynthEngine::release_stream() {
    playing_ = false;
    anchor_ms_ = 0;
    slot_.clear();
    // Resetting shown_step_ forces the next refresh_picture to paint.
    shown_step_.reset();
}

void SynthEngine::play() {
    if (!has_stream()) return;
    // Play after the end restarts from zero.
    if (state() == PlaybackState::Ended) anchor_ms_ = 0;
    if (!playing_) {
        playing_ = true;
        anchor_time_ = Clock::now();
    }
    set_state(PlaybackState::Playing);
}

void SynthEngine::pause() {
    if (!has_stream() || !playing_) return;
    // The elapsed time is folded into anchor_ms_ before playing_ is cleared, because position_ms
    // reads playing_.
    anchor_ms_ = position_ms();
    playing_ = false;
    if (state() != PlaybackState::Ended) set_state(PlaybackState::Paused);
}

void SynthEngine::seek(uint64_t ms) {
    if (!has_stream()) return;
    // A new anchor time lets a running clock count on from the new place.
    anchor_ms_ = std::min(ms, length_ms_);
    anchor_time_ = Clock::now();
    if (state() == PlaybackState::Ended) set_state(playing_ ? PlaybackState::Playing : PlaybackState::Paused);
    refresh_picture();
}

uint64_t SynthEngine::position_ms() const {
    if (!playing_) return anchor_ms_;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - anchor_time_).count();
    // Negative elapsed time counts as zero.
    return std::min(length_ms_, anchor_ms_ + uint64_t(std::max<int64_t>(0, elapsed)));
}

// The start of the next 1/30 s step, or the end of the stream when that comes first.
std::optional<SynthEngine::Clock::time_point> SynthEngine::next_picture_due() const {
    if (!playing_ || !has_stream()) return std::nullopt;
    const uint64_t step = position_ms() * k_frames_per_second / 1000;
    // Rounded up so the time falls inside the next step. Example at 30 steps per second: at 50 ms,
    // step 1 gives next_ms 67.
    const uint64_t next_ms = std::min(length_ms_, ((step + 1) * 1000 + k_frames_per_second - 1) / k_frames_per_second);
    return anchor_time_ + std::chrono::milliseconds(next_ms > anchor_ms_ ? next_ms - anchor_ms_ : 0);
}

void SynthEngine::advance() {
    if (!has_stream()) return;
    // The anchor is pinned at the length and playing_ is cleared, so EndOfStream is emitted only
    // once.
    if (playing_ && position_ms() >= length_ms_) {
        anchor_ms_ = length_ms_;
        playing_ = false;
        set_state(PlaybackState::Ended);
        emit(event::EndOfStream{});
    }
    refresh_picture();
}

void SynthEngine::set_target_size(uint32_t width, uint32_t height) {
    width_ = width ? width : k_default_width;
    height_ = height ? height : k_default_height;
    if (has_stream()) refresh_picture();
}

std::shared_ptr<std::vector<uint8_t>> SynthEngine::free_canvas(size_t bytes) {
    for (auto& canvas : canvases_) {
        // Only this list holds it: no Frame handed out still looks at these pixels.
        if (canvas.use_count() == 1) {
            canvas->resize(bytes);
            return canvas;
        }
    }
    auto canvas = std::make_shared<std::vector<uint8_t>>(bytes);
    // At most k_max_pooled_canvases are kept; a canvas beyond that lives only as long as its
    // Frame.
    if (canvases_.size() < k_max_pooled_canvases) canvases_.push_back(canvas);
    return canvas;
}

void SynthEngine::refresh_picture() {
    uint64_t position = position_ms();
    uint64_t step = position * k_frames_per_second / 1000;
    // Repaints only for a new step or size, so frequent advance calls cost little.
    if (shown_step_ == step && shown_width_ == width_ && shown_height_ == height_) return;

    Frame frame;
    frame.width = width_;
    frame.height = height_;
    frame.stride = width_ * k_frame_bytes_per_pixel;
    frame.pts_ms = position;
    auto canvas = free_canvas(frame.size_bytes());
    paint_synthesized_picture(canvas->data(), frame.width, frame.height, frame.stride, position, length_ms_);
    // The aliasing pointer shares ownership of the canvas; that share is what free_canvas counts
    // to see that a Frame still uses it.
    frame.pixels = std::shared_ptr<const uint8_t>(canvas, canvas->data());
    slot_.put(std::move(frame));

    shown_step_ = step;
    shown_width_ = width_;
    shown_height_ = height_;
}

}  // namespace media::engine::detail
