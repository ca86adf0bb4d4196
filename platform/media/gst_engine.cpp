#include "platform/media/gst_engine.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

#include <gst/app/gstappsink.h>

#include "platform/base/c_handle.h"
#include "platform/base/glib_error.h"
#include "platform/base/glib_text.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/media/engine_thread.h"
#include "platform/media/gst_frame.h"
#include "platform/media/gst_setup.h"

namespace media::engine::detail {
namespace {

constexpr std::string_view k_log_target = "media::engine";

// playbin's "native-video": no conversion of its own; the video sink below does it all once.
constexpr guint k_play_flag_native_video = 0x40;

constexpr uint64_t k_max_seek_ms = uint64_t(std::numeric_limits<gint64>::max()) / GST_MSECOND;

using Sample = mavo::CHandle<GstSample, gst_sample_unref>;
using Message = mavo::CHandle<GstMessage, gst_message_unref>;
using Caps = mavo::CHandle<GstCaps, gst_caps_unref>;
using Pad = mavo::CHandle<GstPad, gst_object_unref>;

bool is_wanted(const GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_BUFFERING:
        case GST_MESSAGE_ASYNC_DONE:
        case GST_MESSAGE_DURATION_CHANGED:
        case GST_MESSAGE_LATENCY:
        case GST_MESSAGE_CLOCK_LOST:
            return true;
        default:
            return false;
    }
}

void keep_newest(Sample sample, gpointer slot) {
    if (!sample) return;
    if (auto frame = frame_from_sample(sample.get())) static_cast<FrameSlot*>(slot)->put(std::move(*frame));
}

GstFlowReturn on_new_sample(GstAppSink* sink, gpointer slot) {
    keep_newest(Sample(gst_app_sink_pull_sample(sink)), slot);
    return GST_FLOW_OK;
}

// A paused stream shows its picture too, also after a seek.
GstFlowReturn on_new_preroll(GstAppSink* sink, gpointer slot) {
    keep_newest(Sample(gst_app_sink_pull_preroll(sink)), slot);
    return GST_FLOW_OK;
}

GstPadProbeReturn on_flush(GstPad*, GstPadProbeInfo* info, gpointer slot) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP)
        static_cast<FrameSlot*>(slot)->note_flush();
    return GST_PAD_PROBE_OK;
}

void discard(GstElement* element) {
    if (element) gst_object_unref(gst_object_ref_sink(element));
}

}  // namespace

// The bus's messages as the streaming threads post them, kept in order for the UI thread. Only
// what poll() acts on is kept; the rest (tags, QoS, stream status, ...) would pile up between
// polls. Each kept message is announced once it is in place, so the poll it wakes finds it.
class GstEngine::Mailbox {
public:
    explicit Mailbox(const NewsHook& news) : news_(news) {}

    static GstBusSyncReply on_post(GstBus*, GstMessage* message, gpointer mailbox) {
        if (is_wanted(message)) static_cast<Mailbox*>(mailbox)->keep(message);
        return GST_BUS_DROP;
    }

    std::deque<Message> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(messages_, {});
    }

private:
    void keep(GstMessage* message) {
        {
            std::lock_guard lock(mutex_);
            messages_.emplace_back(gst_message_ref(message));
        }
        news_.notify();
    }

    const NewsHook& news_;
    std::mutex mutex_;
    std::deque<Message> messages_;
};

GstEngine::GstEngine(AudioOutput audio) : audio_(audio), mailbox_(std::make_unique<Mailbox>(news())) {}

GstEngine::~GstEngine() {
    // Whatever the engine's thread is doing with the pipeline ends first.
    thread_.reset();
    // Stopping joins the streaming threads, so no callback can reach slot_ afterwards.
    if (playbin_) gst_element_set_state(playbin_, GST_STATE_NULL);
    if (bus_) {
        gst_bus_set_sync_handler(bus_, nullptr, nullptr, nullptr);
        gst_object_unref(bus_);
    }
    if (playbin_) gst_object_unref(playbin_);
}

std::optional<std::string> GstEngine::build_pipeline() {
    if (playbin_) return std::nullopt;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) return std::string("the GStreamer element playbin is not installed");
    GstElement* video_sink = make_video_sink();
    if (!video_sink) {
        discard(playbin);
        return std::string(
            "the GStreamer elements videoscale, videoconvert, capsfilter and appsink are not all installed");
    }
    g_object_set(playbin, "video-sink", video_sink, nullptr);
    if (GstElement* audio_sink = make_audio_sink()) g_object_set(playbin, "audio-sink", audio_sink, nullptr);

    guint flags = 0;
    g_object_get(playbin, "flags", &flags, nullptr);
    g_object_set(playbin, "flags", flags | k_play_flag_native_video, nullptr);

    playbin_ = GST_ELEMENT(gst_object_ref_sink(playbin));
    bus_ = gst_element_get_bus(playbin_);
    gst_bus_set_sync_handler(bus_, Mailbox::on_post, mailbox_.get(), nullptr);
    return std::nullopt;
}

// Scaling runs first, in the decoder's own format (a 4:2:0 picture is 1.5 bytes a pixel against
// 4 for the converted one), then colour conversion at the shown size, each on one thread: measured
// on a 1080p H.264 stream shown at 924 × 520, this costs about a third less CPU than one combined
// converter on four threads, for the same picture.
GstElement* GstEngine::make_video_sink() {
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* size_filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!scale || !size_filter || !convert || !filter || !sink) {
        for (GstElement* e : {scale, size_filter, convert, filter, sink}) discard(e);
        return nullptr;
    }
    g_object_set(scale, "n-threads", 1u, nullptr);
    g_object_set(convert, "n-threads", 1u, nullptr);
    // One picture waits at most: a slow UI sees the newest, never a backlog.
    g_object_set(sink, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, "qos", TRUE, "enable-last-sample", FALSE,
                 "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = on_new_preroll;
    callbacks.new_sample = on_new_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &slot_, nullptr);
    // Flushes travel in order with the pictures, so the slot knows which pictures a seek replaced.
    const Pad sink_pad(gst_element_get_static_pad(sink, "sink"));
    gst_pad_add_probe(sink_pad.get(), GST_PAD_PROBE_TYPE_EVENT_FLUSH, on_flush, &slot_, nullptr);

    GstElement* bin = gst_bin_new("reko-video-sink");
    gst_bin_add_many(GST_BIN(bin), scale, size_filter, convert, filter, sink, nullptr);
    gst_element_link_many(scale, size_filter, convert, filter, sink, nullptr);
    const Pad pad(gst_element_get_static_pad(scale, "sink"));
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad.get()));
    size_filter_ = size_filter;
    capsfilter_ = filter;
    return bin;
}

GstElement* GstEngine::make_audio_sink() const {
    GstElement* sink = nullptr;
    if (audio_ == AudioOutput::System) sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!sink) {
        sink = gst_element_factory_make("fakesink", nullptr);
        // Consumed at the playback rate, as a sound card would, so audio and video stay together.
        if (sink) g_object_set(sink, "sync", TRUE, nullptr);
    }
    return sink;
}

void GstEngine::apply_target_caps(uint32_t width, uint32_t height) {
    if (!capsfilter_ || !size_filter_) return;
    if (caps_size_ == std::pair{width, height}) return;
    caps_size_ = std::pair{width, height};
    const Caps size(gst_caps_new_simple("video/x-raw", "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    if (width && height) {
        gst_caps_set_simple(size.get(), "width", G_TYPE_INT, gint(width), "height", G_TYPE_INT, gint(height), nullptr);
    }
    const Caps shown(gst_caps_copy(size.get()));
    gst_caps_set_simple(shown.get(), "format", G_TYPE_STRING, frame_gst_format(), nullptr);
    // A capsfilter asks upstream to renegotiate, so a new size applies from the next picture.
    g_object_set(size_filter_, "caps", size.get(), nullptr);
    g_object_set(capsfilter_, "caps", shown.get(), nullptr);
}

void GstEngine::set_target_size(uint32_t width, uint32_t height) {
    if (width == target_width_ && height == target_height_) return;
    target_width_ = width;
    target_height_ = height;
    // A job under way applies the size it was given; the rest follows once it is done.
    if (pipeline_ours()) apply_target_caps(width, height);
}

bool GstEngine::stream_open() const { return has_stream(); }

bool GstEngine::pipeline_ours() const { return !thread_ || thread_->idle(); }

bool GstEngine::loaded() const { return has_stream() && !outcome_unread_ && pipeline_ours() && playbin_; }

// The pipeline is built behind the caller as soon as GStreamer has started, ready for the stream.
void GstEngine::prepare() {
    begin_gstreamer();
    if (thread_) return;
    submit([this](EngineThread& thread) {
        if (auto started = thread.wait_for_gstreamer(); started && *started) (void)build_pipeline();
    });
}

void GstEngine::submit(EngineThread::Job job) {
    if (!thread_) thread_ = std::make_unique<EngineThread>([&news = news()] { news.notify(); });
    thread_->submit(std::move(job));
}

void GstEngine::open(const std::string& url) {
    forget_stream();
    reset_stream_facts();
    set_state(PlaybackState::Loading);
    outcome_unread_ = true;
    submit([this, url, width = target_width_, height = target_height_](EngineThread& thread) {
        load_on_engine_thread(url, width, height, thread);
    });
}

void GstEngine::release_stream() {
    forget_stream();
    outcome_unread_ = false;
    if (thread_) submit([this](EngineThread&) { stop_pipeline(); });
}

// On the engine's thread: what loading a stream takes, from GStreamer's start to the state change
// that starts the stream loading. The outcome waits for the UI thread's next poll.
void GstEngine::load_on_engine_thread(const std::string& url, uint32_t width, uint32_t height, EngineThread& thread) {
    load_error_.reset();
    load_change_ = GST_STATE_CHANGE_FAILURE;
    const std::optional<mavo::Status> started = thread.wait_for_gstreamer();
    if (!started) return;
    if (!*started) {
        load_error_ = started->error();
        return;
    }
    if (auto error = build_pipeline()) {
        load_error_ = std::move(error);
        return;
    }
    stop_pipeline();
    apply_target_caps(width, height);
    slot_.reopen();
    g_object_set(playbin_, "uri", url.c_str(), nullptr);
    load_change_ = gst_element_set_state(playbin_, GST_STATE_PAUSED);
}

// On the engine's thread, or the UI thread when the pipeline is its own.
void GstEngine::stop_pipeline() {
    if (!playbin_) return;
    gst_element_set_state(playbin_, GST_STATE_NULL);
    // Whatever the old stream still had to say is no longer true.
    (void)mailbox_->take();
    slot_.clear();
}

// Takes up what the engine's thread did to load the stream. Playing, pausing and seeking asked
// for meanwhile are kept: the pipeline is told to play here, and a seek is made once the stream
// has loaded.
void GstEngine::take_load_outcome() {
    outcome_unread_ = false;
    if (auto error = std::exchange(load_error_, std::nullopt)) {
        fail(*error);
        return;
    }
    apply_target_caps(target_width_, target_height_);
    switch (load_change_) {
        case GST_STATE_CHANGE_NO_PREROLL:
            live_ = true;
            on_async_done();
            break;
        case GST_STATE_CHANGE_SUCCESS:
            on_async_done();
            break;
        case GST_STATE_CHANGE_FAILURE:
            start_failed_ = true;
            break;
        case GST_STATE_CHANGE_ASYNC:
            break;
    }
    if (want_playing_ && !start_failed_) request_pipeline_state(GST_STATE_PLAYING);
}

// What the UI thread knows of the stream, forgotten; the pipeline itself is the engine thread's
// to stop. Pictures the old stream still makes are not taken.
void GstEngine::forget_stream() {
    slot_.close();
    slot_.release_hold();
    want_playing_ = false;
    prerolled_ = false;
    live_ = false;
    held_for_buffering_ = false;
    start_failed_ = false;
    pending_seek_ms_.reset();
    seek_target_ms_.reset();
    last_position_ms_ = 0;
}

void GstEngine::request_pipeline_state(GstState state) {
    if (gst_element_set_state(playbin_, state) == GST_STATE_CHANGE_FAILURE) start_failed_ = true;
}

void GstEngine::play() {
    if (!stream_open()) return;
    want_playing_ = true;
    if (!loaded()) return;
    if (state() == PlaybackState::Ended) start_seek(0);
    if (!held_for_buffering_) request_pipeline_state(GST_STATE_PLAYING);
    if (prerolled_ && state() != PlaybackState::Ended) set_state(PlaybackState::Playing);
}

void GstEngine::pause() {
    if (!stream_open()) return;
    want_playing_ = false;
    if (!loaded()) return;
    request_pipeline_state(GST_STATE_PAUSED);
    if (prerolled_ && state() != PlaybackState::Ended) set_state(PlaybackState::Paused);
}

void GstEngine::seek(uint64_t ms) {
    if (!stream_open()) return;
    if (!prerolled_) {
        // A pipeline that has not loaded yet cannot seek; the seek waits until it has, and the
        // pictures from the start of the stream are not shown meanwhile.
        pending_seek_ms_ = std::min(ms, k_max_seek_ms);
        seek_target_ms_ = pending_seek_ms_;
        slot_.hold_until_flush();
        return;
    }
    start_seek(ms);
}

void GstEngine::start_seek(uint64_t ms) {
    ms = std::min(ms, k_max_seek_ms);
    if (auto duration = duration_ms()) ms = std::min(ms, *duration);
    auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(playbin_, GST_FORMAT_TIME, flags, gint64(ms) * GST_MSECOND)) {
        mavo::log::debug(k_log_target, "seek refused by the stream", {mavo::log::field("position_ms", ms)});
        seek_target_ms_.reset();
        // No flush is coming to end a hold, and some picture beats none.
        slot_.release_hold();
        return;
    }
    seek_target_ms_ = ms;
    last_position_ms_ = ms;
    if (state() == PlaybackState::Ended) set_state(want_playing_ ? PlaybackState::Playing : PlaybackState::Paused);
}

void GstEngine::advance() {
    if (!pipeline_ours()) return;
    if (outcome_unread_) take_load_outcome();
    if (!bus_) return;
    for (const Message& message : mailbox_->take()) {
        // A failure hands the pipeline to the engine's thread to stop: the rest is the old stream's.
        if (!pipeline_ours()) return;
        handle_message(message.get());
    }
    // A refused state change normally comes with an error message; without one the player
    // must still not wait forever.
    if (start_failed_ && stream_open()) fail("the stream could not be started");
    if (prerolled_ && loaded() && !duration_ms()) refresh_duration();
}

void GstEngine::handle_message(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            on_error(message);
            break;
        case GST_MESSAGE_EOS:
            if (!stream_open()) break;
            seek_target_ms_.reset();
            set_state(PlaybackState::Ended);
            emit(event::EndOfStream{});
            break;
        case GST_MESSAGE_BUFFERING:
            on_buffering(message);
            break;
        case GST_MESSAGE_ASYNC_DONE:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(playbin_)) on_async_done();
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            refresh_duration();
            break;
        case GST_MESSAGE_LATENCY:
            gst_bin_recalculate_latency(GST_BIN(playbin_));
            break;
        case GST_MESSAGE_CLOCK_LOST:
            // The clock's provider went away (an audio device vanished): pausing and resuming
            // makes the pipeline pick a new one.
            if (want_playing_ && !held_for_buffering_) {
                gst_element_set_state(playbin_, GST_STATE_PAUSED);
                gst_element_set_state(playbin_, GST_STATE_PLAYING);
            }
            break;
        default:
            break;
    }
}

void GstEngine::on_error(GstMessage* message) {
    mavo::GlibError error;
    gchar* given_details = nullptr;
    gst_message_parse_error(message, error.out(), &given_details);
    const mavo::text::GlibText details(given_details);
    std::string text = mavo::text::make_valid_utf8(error.message("playback failed"));
    const char* element = GST_MESSAGE_SRC_NAME(message);
    mavo::log::warn(k_log_target, "stream failed",
                    {mavo::log::field("error", text), mavo::log::field("element", element ? element : "?")});
    if (details) mavo::log::debug(k_log_target, "stream failure details", {mavo::log::field("details", details.get())});
    fail(std::move(text));
}

void GstEngine::on_buffering(GstMessage* message) {
    gint percent = 0;
    gst_message_parse_buffering(message, &percent);
    set_buffering(uint8_t(std::clamp(percent, 0, 100)));
    if (live_) return;
    // A stream that plays while its buffer is empty stutters: hold it until the buffer is full.
    if (buffering_percent() < 100) {
        if (want_playing_ && !held_for_buffering_) {
            held_for_buffering_ = true;
            request_pipeline_state(GST_STATE_PAUSED);
        }
    } else if (held_for_buffering_) {
        held_for_buffering_ = false;
        if (want_playing_) request_pipeline_state(GST_STATE_PLAYING);
    }
}

void GstEngine::on_async_done() {
    if (!prerolled_) {
        prerolled_ = true;
        refresh_duration();
        set_state(want_playing_ ? PlaybackState::Playing : PlaybackState::Paused);
        if (pending_seek_ms_) {
            uint64_t ms = *std::exchange(pending_seek_ms_, std::nullopt);
            start_seek(ms);
            return;
        }
    }
    seek_target_ms_.reset();
    // The seek has settled; a stream that took it without flushing must not stay hidden.
    slot_.release_hold();
}

void GstEngine::refresh_duration() {
    gint64 duration = 0;
    if (gst_element_query_duration(playbin_, GST_FORMAT_TIME, &duration) && duration > 0) {
        set_duration(uint64_t(duration) / GST_MSECOND);
    }
}

uint64_t GstEngine::position_ms() const {
    if (seek_target_ms_) return *seek_target_ms_;
    switch (state()) {
        case PlaybackState::Idle:
        case PlaybackState::Loading:
        case PlaybackState::Failed:
            return last_position_ms_;
        case PlaybackState::Ended:
            return duration_ms().value_or(last_position_ms_);
        case PlaybackState::Paused:
        case PlaybackState::Playing:
            break;
    }
    gint64 position = 0;
    if (gst_element_query_position(playbin_, GST_FORMAT_TIME, &position) && position >= 0) {
        last_position_ms_ = uint64_t(position) / GST_MSECOND;
    }
    return last_position_ms_;
}

}  // namespace media::engine::detail
