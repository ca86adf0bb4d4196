#pragma once
// The part of an engine that differs between the real decoder and the synthesized one, and the
// bookkeeping both share: the reported state, duration, buffering level and the event list.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/media/engine_events.h"
#include "platform/media/frame.h"
#include "platform/media/news_hook.h"

namespace media::engine::detail {

class EngineBackend {
public:
    virtual ~EngineBackend() = default;

    virtual bool real_decode() const = 0;
    // Gets ready behind the caller for a stream that is about to be opened; returns at once.
    virtual void prepare() {}
    // `url` has been checked by the caller.
    virtual void open(const std::string& url) = 0;
    // Drops the current stream and its picture; leaves the reported state to the caller.
    virtual void release_stream() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(uint64_t ms) = 0;
    // Whether the last of play() and pause() since the stream was opened was play().
    virtual bool play_requested() const = 0;
    // Takes in what happened since the last call (bus messages, the clock); the UI thread's tick.
    virtual void advance() = 0;
    virtual std::optional<Frame> latest_frame() const = 0;
    virtual uint64_t position_ms() const = 0;
    // 0 x 0 asks for the stream's own size.
    virtual void set_target_size(uint32_t width, uint32_t height) = 0;
    // An engine that makes its pictures from the clock on the UI thread, rather than announcing
    // them through news(), answers when the next one is due.
    virtual std::optional<std::chrono::steady_clock::time_point> next_picture_due() const { return std::nullopt; }

    const NewsHook& news() const { return *news_; }
    NewsHook& news() { return *news_; }
    // For announcements that may come after the engine has gone.
    std::weak_ptr<const NewsHook> news_handle() const { return news_; }

    std::vector<EngineEvent> take_events();
    PlaybackState state() const { return state_; }
    std::optional<uint64_t> duration_ms() const { return duration_ms_; }
    uint8_t buffering_percent() const { return buffering_percent_; }
    // A stream is open from open() until it fails or is released.
    bool has_stream() const { return state_ != PlaybackState::Idle && state_ != PlaybackState::Failed; }

    // Ends the current stream with an error the next poll reports.
    void fail(std::string text);

protected:
    void set_state(PlaybackState state);
    // Reports a duration once it is known and whenever it changes.
    void set_duration(std::optional<uint64_t> ms);
    void set_buffering(uint8_t percent);
    template <class Event>
    void emit(Event event) {
        events_.emplace_back(std::in_place_type<Event>, std::move(event));
    }
    // Forgets what was known about the previous stream.
    void reset_stream_facts();

private:
    std::shared_ptr<NewsHook> news_ = std::make_shared<NewsHook>();
    std::vector<EngineEvent> events_;
    PlaybackState state_ = PlaybackState::Idle;
    std::optional<uint64_t> duration_ms_;
    uint8_t buffering_percent_ = 0;
};

}  // namespace media::engine::detail
