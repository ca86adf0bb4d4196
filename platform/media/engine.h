#pragma once
// The media engine: plays one network stream at a time and hands its pictures to the UI.
//
// Every operation belongs to the UI thread. Decoding runs on the engine's own threads; they
// announce each new picture and each message through on_news(), and the UI then learns what
// happened by calling poll() and reads the newest picture with latest_frame(). Nothing here
// blocks on the network.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/media/engine_events.h"
#include "platform/media/frame.h"

namespace media::engine {

namespace detail {
class EngineBackend;
}

enum class AudioOutput {
    System,   // the desktop's sound output; silently discarded when the machine has none
    Discard,  // decoded and kept in time, never played (tests, headless runs)
};

struct EngineOptions {
    AudioOutput audio = AudioOutput::System;
};

// Larger target sizes are clamped: no screen shows a bigger picture.
inline constexpr uint32_t k_max_target_side = 8192;

inline constexpr std::string_view k_refused_url_text =
    "refused to open the stream: only http and https addresses are played";

class MediaEngine {
public:
    // A real decoder.
    static MediaEngine create(EngineOptions options = {});
    // Decodes nothing and touches no network: pictures are drawn from the playback clock, so it
    // opens, plays, pauses, seeks and ends like a real stream of k_synthesized_duration_ms.
    static MediaEngine new_synthesized();
    static constexpr uint64_t k_synthesized_duration_ms = 180'000;

    MediaEngine(MediaEngine&&) noexcept;
    MediaEngine& operator=(MediaEngine&&) noexcept;
    ~MediaEngine();

    bool real_decode() const;

    // A stream is about to be opened: the decoder gets ready for it behind the caller, so that
    // open() starts sooner. Returns at once.
    void prepare();
    // Starts loading `url` in place of the current stream, paused until play(). An address that
    // is not http or https is refused: nothing starts, the error is returned and also reported
    // by the next poll. Returns at once: a decoder that is still getting ready opens the stream
    // once it is, in the state that play(), pause() and seek() asked for meanwhile, and reports
    // Loading until then.
    mavo::Status open(std::string_view url);
    void play();
    void pause();
    // Whether the last of play() and pause() since the stream was opened was play(), also while
    // the stream is still loading.
    bool play_requested() const;
    // Takes effect once the stream has loaded when it has not yet.
    void seek(uint64_t ms);

    // Everything that happened since the previous poll, in order.
    std::vector<EngineEvent> poll();

    std::optional<Frame> latest_frame() const;

    // Called on the engine's own threads whenever latest_frame() or poll() has something new,
    // from now on; none stops it. It must be quick and must not call the engine.
    void on_news(std::function<void()> notify);
    // While playing, an engine whose pictures follow the clock (the synthesized one) announces
    // none: it answers when its next picture is due instead. Others answer nothing.
    std::optional<std::chrono::steady_clock::time_point> next_picture_due() const;

    PlaybackState playback_state() const;
    uint64_t position_ms() const;
    std::optional<uint64_t> duration_ms() const;
    uint8_t buffering_percent() const;

    // The size the picture is shown at, so that scaling happens while decoding; pictures keep
    // their aspect ratio inside it with black bars. 0 x 0 asks for the stream's own size.
    void set_target_size(uint32_t width, uint32_t height);

private:
    explicit MediaEngine(std::unique_ptr<detail::EngineBackend> backend);

    std::unique_ptr<detail::EngineBackend> backend_;
};

}  // namespace media::engine
