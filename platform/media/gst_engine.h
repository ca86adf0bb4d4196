#pragma once
// The real decoder: playbin with the audio sink of choice and a video sink that converts and
// scales on GStreamer's threads into Frame's format and leaves the newest picture in a slot.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gst/gst.h>

#include "platform/media/engine.h"
#include "platform/media/engine_backend.h"
#include "platform/media/frame_slot.h"

namespace media::engine::detail {

class GstEngine final : public EngineBackend {
public:
    explicit GstEngine(AudioOutput audio);
    ~GstEngine() override;
    GstEngine(const GstEngine&) = delete;
    GstEngine& operator=(const GstEngine&) = delete;

    bool real_decode() const override { return true; }
    void prepare() override;
    void open(const std::string& url) override;
    void release_stream() override;
    void play() override;
    void pause() override;
    void seek(uint64_t ms) override;
    bool play_requested() const override { return want_playing_; }
    void advance() override;
    std::optional<Frame> latest_frame() const override { return slot_.get(); }
    uint64_t position_ms() const override;
    void set_target_size(uint32_t width, uint32_t height) override;

private:
    class Mailbox;

    // Builds the pipeline once GStreamer has started; the error text when it cannot.
    std::optional<std::string> build_pipeline();
    // Opens the stream that waited for GStreamer's start once the start has ended.
    void open_when_started();
    void load(const std::string& url);
    GstElement* make_video_sink();
    GstElement* make_audio_sink() const;
    void apply_target_caps();

    void handle_message(GstMessage* message);
    void on_error(GstMessage* message);
    void on_buffering(GstMessage* message);
    void on_async_done();
    void refresh_duration();
    void start_seek(uint64_t ms);
    void request_pipeline_state(GstState state);
    bool stream_open() const;
    bool loaded() const { return playbin_ && has_stream() && !waiting_url_; }

    AudioOutput audio_;
    GstElement* playbin_ = nullptr;
    GstElement* size_filter_ = nullptr;  // the shown size, before conversion
    GstElement* capsfilter_ = nullptr;   // the shown size in Frame's format
    GstBus* bus_ = nullptr;
    std::unique_ptr<Mailbox> mailbox_;
    // Opened before GStreamer had started: loaded once it has.
    std::optional<std::string> waiting_url_;
    bool start_watched_ = false;
    FrameSlot slot_{&news()};

    uint32_t target_width_ = 0;
    uint32_t target_height_ = 0;

    bool want_playing_ = false;
    bool prerolled_ = false;
    bool live_ = false;
    bool held_for_buffering_ = false;
    bool start_failed_ = false;
    std::optional<uint64_t> pending_seek_ms_;  // asked for before the stream had loaded
    std::optional<uint64_t> seek_target_ms_;   // reported as the position until the seek settles
    mutable uint64_t last_position_ms_ = 0;
};

}  // namespace media::engine::detail
