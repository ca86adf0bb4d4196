#include "platform/media/gst_setup.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gst/gst.h>

#include "platform/base/glib_error.h"
#include "platform/base/log.h"

namespace media::engine {
namespace {

constexpr std::string_view k_log_target = "media::engine";

// The elements an engine makes and those a stream's opening makes on the caller's thread (its
// source, the typefinder and buffer in front of the decoders). Loading their plugins here keeps
// the shared libraries' loading off the thread that opens the stream.
constexpr const char* k_preloaded_elements[] = {
    "playbin",    "uridecodebin", "decodebin",    "typefind", "queue2",        "souphttpsrc",
    "capsfilter", "videoscale",   "videoconvert", "appsink",  "autoaudiosink", "fakesink",
};

struct StartState {
    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;
    bool ended = false;
    bool held = false;  // the end is kept from engines (tests)
    bool ok = false;
    std::string error;
    std::thread::id thread;
    std::vector<std::weak_ptr<const detail::NewsHook>> waiting;
};

// Never destroyed: the start's thread may still run while the process ends.
StartState& start_state() {
    static StartState* state = new StartState;
    return *state;
}

thread_local uint64_t t_waits = 0;

void preload_plugins() {
    for (const char* name : k_preloaded_elements) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) continue;
        if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) gst_object_unref(loaded);
        gst_object_unref(factory);
    }
    // The desktop's sound output is found by trying each kind in turn, which loads the plugin and
    // the sound library of the one that answers.
    if (GstElement* audio = gst_element_factory_make("autoaudiosink", nullptr)) {
        gst_object_ref_sink(audio);
        gst_element_set_state(audio, GST_STATE_READY);
        gst_element_set_state(audio, GST_STATE_NULL);
        gst_object_unref(audio);
    }
}

// Tells the hooks that waited for the start, when nothing holds its end back.
void tell_waiting(StartState& state) {
    std::vector<std::weak_ptr<const detail::NewsHook>> waiting;
    {
        std::lock_guard lock(state.mutex);
        if (!state.ended || state.held) return;
        waiting = std::exchange(state.waiting, {});
    }
    for (const auto& hook : waiting)
        if (auto news = hook.lock()) news->notify();
}

void run_start() {
    pthread_setname_np(pthread_self(), "mavo-gst-start");
    const auto began = std::chrono::steady_clock::now();
    mavo::GlibError error;
    const bool ok = gst_init_check(nullptr, nullptr, error.out());
    if (ok) preload_plugins();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    mavo::log::debug(k_log_target, ok ? "GStreamer started" : "GStreamer could not start",
                     {mavo::log::field("elapsed_ms", took.count())});

    StartState& state = start_state();
    {
        std::lock_guard lock(state.mutex);
        state.ok = ok;
        if (!ok) state.error = error.message("GStreamer could not be initialised");
        state.ended = true;
    }
    state.changed.notify_all();
    tell_waiting(state);
}

mavo::Status outcome_locked(const StartState& state) {
    if (state.ok) return mavo::Ok{};
    return mavo::err(state.error);
}

}  // namespace

void begin_gstreamer() {
    StartState& state = start_state();
    std::lock_guard lock(state.mutex);
    if (state.begun) return;
    state.begun = true;
    try {
        std::thread start(run_start);
        state.thread = start.get_id();
        start.detach();
    } catch (const std::system_error& e) {
        state.ended = true;
        state.error = std::string("the media engine's thread could not be started: ") + e.what();
    }
}

std::optional<mavo::Status> gstreamer_outcome() {
    StartState& state = start_state();
    std::lock_guard lock(state.mutex);
    if (!state.ended || state.held) return std::nullopt;
    return outcome_locked(state);
}

void tell_when_started(std::weak_ptr<const detail::NewsHook> news) {
    StartState& state = start_state();
    {
        std::lock_guard lock(state.mutex);
        if (!state.ended || state.held) {
            std::erase_if(state.waiting, [](const auto& hook) { return hook.expired(); });
            state.waiting.push_back(std::move(news));
            return;
        }
    }
    if (auto hook = news.lock()) hook->notify();
}

mavo::Status ensure_gstreamer() {
    begin_gstreamer();
    StartState& state = start_state();
    std::unique_lock lock(state.mutex);
    if (!state.ended || state.held) ++t_waits;
    state.changed.wait(lock, [&] { return state.ended; });
    return outcome_locked(state);
}

std::optional<std::thread::id> gstreamer_start_thread() {
    StartState& state = start_state();
    std::lock_guard lock(state.mutex);
    if (!state.begun || state.thread == std::thread::id{}) return std::nullopt;
    return state.thread;
}

uint64_t gstreamer_waits_on_this_thread() { return t_waits; }

void hold_gstreamer_start(bool held) {
    StartState& state = start_state();
    {
        std::lock_guard lock(state.mutex);
        state.held = held;
    }
    tell_waiting(state);
}

}  // namespace media::engine
