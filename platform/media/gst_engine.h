#pragma once
// The real decoder: playbin with the audio sink of choice and a video sink that converts and
// scales on GStreamer's threads into Frame's format and leaves the newest picture in a slot.
//
// The slow steps (GStreamer's start, building the pipeline, stopping a stream and starting to
// load the next) run on the engine's own thread, which has the pipeline to itself meanwhile; the
// UI thread keeps what is asked of the stream until then, and takes the outcome up at its next
// poll. Everything else (playing, pausing, seeking, the bus's messages, the position) stays on
// the UI thread, and none of it waits.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gst/gst.h>

#include "platform/media/engine.h"
#include "platform/media/engine_backend.h"
#include "platform/media/engine_thread.h"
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

    void submit(EngineThread::Job job);
    // Whether the UI thread may touch the pipeline: the engine's thread has no job for it.
    bool pipeline_ours() const;
    // The stream's pipeline is the UI thread's and its loading has been taken up.
    bool loaded() const;
    void forget_stream();
    void take_load_outcome();

    // On the engine's thread.
    void load_on_engine_thread(const std::string& url, uint32_t width, uint32_t height, EngineThread& thread);
    // The error text when the pipeline cannot be built.
    std::optional<std::string> build_pipeline();
    GstElement* make_video_sink();
    GstElement* make_audio_sink() const;

    // Whichever thread has the pipeline.
    void stop_pipeline();
    void apply_target_caps(uint32_t width, uint32_t height);

    void handle_message(GstMessage* message);
    void on_error(GstMessage* message);
    void on_buffering(GstMessage* message);
    void on_async_done();
    void refresh_duration();
    void start_seek(uint64_t ms);
    void request_pipeline_state(GstState state);
    bool stream_open() const;

    AudioOutput audio_;
    GstElement* playbin_ = nullptr;
    GstElement* size_filter_ = nullptr;  // the shown size, before conversion
    GstElement* capsfilter_ = nullptr;   // the shown size in Frame's format
    GstBus* bus_ = nullptr;
    std::unique_ptr<Mailbox> mailbox_;
    FrameSlot slot_{&news()};
    // Made at the first stream; goes first when the engine does.
    std::unique_ptr<EngineThread> thread_;

    // Written by the engine's thread, read by the UI thread once the pipeline is its own.
    std::optional<std::string> load_error_;
    GstStateChangeReturn load_change_ = GST_STATE_CHANGE_FAILURE;
    std::optional<std::pair<uint32_t, uint32_t>> caps_size_;

    uint32_t target_width_ = 0;
    uint32_t target_height_ = 0;
    bool outcome_unread_ = false;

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
