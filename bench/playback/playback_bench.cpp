// Playback cost against a plain player. Generates a 1080p30 H.264 clip, serves it from a
// loopback HTTP server and plays it for a fixed time, each run in a process of its own:
//   reko   the program's watch page at 1280 × 800, the real engine and the real window loop;
//   plain  playbin into videoconvert ! videoscale ! ximagesink, the plainest GStreamer player;
//   decode playbin into a synced fakesink: decoding alone.
// For each it reports the CPU seconds and peak resident memory the kernel charged the process,
// the pictures shown and, of those the stream held up to where playback got, the pictures
// dropped; for reko also the window updates made and how long each new picture waited from the
// video sink to the window (median and 99th percentile). With --hog, every run has a CPU hog
// beside it (N busy threads, four a core unless given), as on a loaded machine: a short run then
// shows how much of the start each player loses. Needs an X display (run it under xvfb-run with
// a screen of at least 1920 × 1080).
//
//   xvfb-run -s "-screen 0 1920x1080x24" build/bench/playback/bench_playback [seconds] [--hog[=N]]

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gst/gst.h>

#include "bench/support/app_root.h"
#include "bench/support/self_run.h"
#include "bench/support/served_clip.h"
#include "bench/support/throwaway_folders.h"
#include "app/launch.h"
#include "app/reko_app.h"
#include "platform/base/log.h"
#include "platform/ui/launch/launch.h"
#include "platform/ui/persist.h"
#include "sample/catalogue.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int k_default_seconds = 15;
constexpr int k_frame_rate = 30;
constexpr int k_clip_width = 1920;
constexpr int k_clip_height = 1080;
constexpr double k_window_width = 1280;
constexpr double k_window_height = 800;

// A moving test picture, so every picture differs and the decoder has real work: the colour
// bars slide sideways under a bouncing ball.
std::optional<std::string> generate_clip(const fs::path& path, int seconds) {
    return bench::encode_clip(
        "videotestsrc pattern=smpte horizontal-speed=6 num-buffers=" + std::to_string(seconds * k_frame_rate) +
            " ! video/x-raw,width=" + std::to_string(k_clip_width) + ",height=" + std::to_string(k_clip_height) +
            ",framerate=" + std::to_string(k_frame_rate) +
            "/1 ! openh264enc bitrate=6000000 complexity=low ! h264parse ! mp4mux faststart=true",
        path);
}

// ---- the child runs ----

uint64_t field_value(const mavo::log::Event& event, std::string_view name) {
    for (const auto& f : event.fields)
        if (f.name == name) {
            uint64_t value = 0;
            std::from_chars(f.value.data(), f.value.data() + f.value.size(), value);
            return value;
        }
    return 0;
}

// The program's window with the watch page shown, which opens the stream at its first frame, as
// the live program does when the stream arrives with the page: the engine starts at the picture's
// own size and decodes at the shown size once the page has laid the player out. (An offline page
// lays out no player until a stream is opening, so waiting for its bounds would wait for ever.)
class OpensOnceShown final : public bench::AppRoot {
public:
    OpensOnceShown(std::unique_ptr<reko::RekoApp> app, std::string url)
        : AppRoot(std::move(app)), url_(std::move(url)) {}

    // How long each new picture waited from the video sink until the window update that showed it
    // had been handed to the window system, in milliseconds; and of that, until the frame that
    // took it began.
    const std::vector<double>& latencies_ms() const { return latencies_ms_; }
    const std::vector<double>& waking_ms() const { return waking_ms_; }
    // Window updates from the one that showed the first picture on.
    uint64_t updates_with_pictures() const { return updates_with_pictures_; }

    std::string_view type_name() const override { return "bench::OpensOnceShown"; }
    void sync(mavo::doc::Document& document, const mavo_ui::widget::SyncCtx& ctx) override {
        const auto started = std::chrono::steady_clock::now();
        const uint64_t shown = player()->pictures_shown();
        AppRoot::sync(document, ctx);
        if (const auto ready_at = player()->picture_ready_at(); ready_at && player()->pictures_shown() != shown)
            waking_ms_.push_back(std::chrono::duration<double, std::milli>(started - *ready_at).count());
        if (!opened_) {
            opened_ = true;
            (void)player()->open(url_);
            player()->play();
        }
    }
    // The window loop draws, presents, then marks the root drawn.
    void draw_with_presence(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                            const mavo_ui::widget::Theme& theme,
                            const mavo_ui::widget::PresenceCtx& presence) override {
        AppRoot::draw_with_presence(scene, transform, text, theme, presence);
        drawn_ = true;
    }
    void mark_drawn() override {
        AppRoot::mark_drawn();
        const auto ready_at = player()->picture_ready_at();
        const uint64_t shown = player()->pictures_shown();
        const bool drawn = std::exchange(drawn_, false);
        if (drawn && shown > 0) ++updates_with_pictures_;
        if (drawn && ready_at && shown != last_shown_) {
            latencies_ms_.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *ready_at).count());
            last_shown_ = shown;
        }
    }

private:
    std::string url_;
    bool opened_ = false;
    bool drawn_ = false;
    uint64_t last_shown_ = 0;
    uint64_t updates_with_pictures_ = 0;
    std::vector<double> latencies_ms_;
    std::vector<double> waking_ms_;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// The pictures the stream held up to `position_ms` that were never shown.
uint64_t dropped(uint64_t position_ms, uint64_t shown) {
    const uint64_t held = position_ms * k_frame_rate / 1000;
    return held > shown ? held - shown : 0;
}

int play_in_reko(const std::string& url, int seconds) {
    // The window loop tells how many updates it made when it closes, at the debug level; the
    // rest of the debug chatter is dropped here rather than formatted.
    setenv("MAVO_LOG", "debug", 1);
    mavo::log::install_console();
    uint64_t updates = 0;
    std::shared_ptr<media::VideoPlayer> player;
    std::vector<double> latencies;
    std::vector<double> waking;
    uint64_t updates_with_pictures = 0;
    mavo_ui::launch::LaunchDescription d = reko::launch_description();
    d.open_persistence = [](std::string_view) { return mavo_ui::persist::PersistedDocument::in_memory(); };
    d.initial_window_size = [](const mavo_ui::launch::LaunchArgs&) {
        return mavo_ui::launch::WindowSize{uint32_t(k_window_width), uint32_t(k_window_height)};
    };
    const OpensOnceShown* shown_root = nullptr;
    auto make = [&]() -> mavo_ui::launch::RootWidget {
        reko::RekoApp app = reko::RekoApp::create().with_viewport(k_window_width, k_window_height);
        const std::string id = app.state().videos.empty() ? std::string("clip") : app.state().videos.front().id;
        auto root = std::make_unique<OpensOnceShown>(
            std::make_unique<reko::RekoApp>(std::move(app).with_route(reko::Route::watch(id))), url);
        player = root->player();
        shown_root = root.get();
        return root;
    };
    d.factory = make;
    d.factory_with_args = [&](const mavo_ui::launch::LaunchArgs&) { return make(); };

    std::atomic<bool> done{false};
    std::thread closer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    // The root goes with the window: its figures are read as it closes.
    mavo::log::set_sink([&](const mavo::log::Event& e) {
        if (e.message == "window closed") {
            updates = field_value(e, "frames_presented");
            if (shown_root) {
                latencies = shown_root->latencies_ms();
                waking = shown_root->waking_ms();
                updates_with_pictures = shown_root->updates_with_pictures();
            }
        } else if (e.level <= mavo::log::Level::Warn) {
            std::fprintf(stderr, "%s\n", mavo::log::format_console(e).c_str());
        }
    });
    auto ran = mavo_ui::launch::run_with_args(d, {"bench_playback"});
    done = true;
    closer.join();
    if (!ran) {
        std::fprintf(stderr, "window loop failed: %s\n", ran.error().message.c_str());
        return 1;
    }
    const uint64_t shown = player ? player->pictures_shown() : 0;
    const uint64_t decoded = player && player->engine().latest_frame() ? player->engine().latest_frame()->sequence : 0;
    const uint64_t position = player ? player->position_ms() : 0;
    std::printf(
        "pictures %llu position_ms %llu dropped %llu delivered %llu updates %llu (%llu from the first picture: "
        "%.2f per picture) latency_ms median %.2f p99 %.2f (waking median %.2f p99 %.2f)\n",
        (unsigned long long)shown, (unsigned long long)position, (unsigned long long)dropped(position, shown),
        (unsigned long long)decoded, (unsigned long long)updates, (unsigned long long)updates_with_pictures,
        shown ? double(updates_with_pictures) / double(shown) : 0.0, percentile(latencies, 0.5),
        percentile(latencies, 0.99), percentile(waking, 0.5), percentile(waking, 0.99));
    return 0;
}

int play_in_gstreamer(const std::string& url, int seconds, bool decode_only) {
    gst_init(nullptr, nullptr);
    const char* sink_description = decode_only ? "fakesink sync=true" : "videoconvert ! videoscale ! ximagesink";
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(sink_description, TRUE, &error);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!sink || !playbin) {
        std::fprintf(stderr, "playbin: %s\n", error ? error->message : "not installed");
        return 1;
    }
    g_object_set(playbin, "uri", url.c_str(), "video-sink", sink, nullptr);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(playbin);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool failed = false;
    while (std::chrono::steady_clock::now() < until) {
        GstMessage* m =
            gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!m) continue;
        failed = GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR;
        gst_message_unref(m);
        break;
    }
    gint64 position = 0;
    gst_element_query_position(playbin, GST_FORMAT_TIME, &position);
    // The video sink's own count of what it rendered and dropped.
    guint64 rendered = 0, sink_dropped = 0;
    GstElement* video_sink = nullptr;
    g_object_get(playbin, "video-sink", &video_sink, nullptr);
    if (video_sink) {
        GstIterator* it = gst_bin_iterate_sinks(GST_BIN(video_sink));
        GValue item = G_VALUE_INIT;
        if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            GstStructure* stats = nullptr;
            g_object_get(g_value_get_object(&item), "stats", &stats, nullptr);
            if (stats) {
                gst_structure_get_uint64(stats, "rendered", &rendered);
                gst_structure_get_uint64(stats, "dropped", &sink_dropped);
                gst_structure_free(stats);
            }
            g_value_unset(&item);
        }
        gst_iterator_free(it);
        gst_object_unref(video_sink);
    }
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(playbin);
    const uint64_t position_ms = uint64_t(std::max<gint64>(position, 0)) / GST_MSECOND;
    std::printf("pictures %llu position_ms %llu dropped %llu (sink %llu)\n", (unsigned long long)rendered,
                (unsigned long long)position_ms, (unsigned long long)dropped(position_ms, rendered),
                (unsigned long long)sink_dropped);
    return failed ? 1 : 0;
}

// ---- the run that compares them ----

// A process that keeps `threads` threads busy until it is killed, and dies with this one.
pid_t start_hog(unsigned threads) {
    if (threads == 0) return 0;
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::thread> busy;
    for (unsigned i = 0; i < threads; ++i)
        busy.emplace_back([] {
            volatile uint64_t spin = 0;
            for (;;) spin = spin + 1;
        });
    for (auto& t : busy) t.join();
    _exit(0);
}

void stop_hog(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int compare(int seconds, unsigned hog) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_playback needs an X display: run it under xvfb-run\n");
        return 2;
    }
    // The program keeps its files under the XDG folders: give it throwaway ones. GStreamer's
    // plugin registry is built there once, here, rather than by the first run.
    const auto folders = bench::use_throwaway_folders("reko-playback");
    if (!folders) return 2;
    const fs::path dir = *folders;
    gst_init(nullptr, nullptr);
    const fs::path clip = dir / "clip.mp4";
    // One second more than is played, so the run never meets the end of the stream.
    std::fprintf(stderr, "encoding a %d s %dx%d clip...\n", seconds + 1, k_clip_width, k_clip_height);
    if (auto failure = generate_clip(clip, seconds + 1)) {
        std::fprintf(stderr, "could not make the clip: %s\n", failure->c_str());
        return 2;
    }
    const bench::ServedFile served(clip, "video/mp4");
    const std::string url = served.url();

    std::printf("clip: %dx%d at %d fps, H.264 (openh264), %.1f MB, played %d s from %s\n", k_clip_width, k_clip_height,
                k_frame_rate, double(served.size()) / 1e6, seconds, url.c_str());
    // A machine too busy to decode in time drops pictures, and a dropped picture costs little: the
    // CPU per picture shown compares runs that could not keep up.
    std::printf("%-8s %10s %10s %12s  %s\n", "player", "cpu s", "peak MB", "cpu ms/pic", "what it showed");
    const std::string secs = std::to_string(seconds);
    std::optional<double> reko_cpu, plain_cpu;
    std::printf("load average before: %s\n", bench::load_average().c_str());
    if (hog) std::printf("each run beside a CPU hog of %u busy threads\n", hog);
    for (const char* mode : {"decode", "plain", "reko"}) {
        const pid_t hog_pid = start_hog(hog);
        auto charge = bench::run_self({std::string("--") + mode, url, secs});
        stop_hog(hog_pid);
        if (!charge) {
            std::printf("%-8s could not be run\n", mode);
            continue;
        }
        const std::string& report = charge->report;
        uint64_t pictures = 0;
        if (auto at = report.find("pictures "); at != std::string::npos)
            std::from_chars(report.data() + at + 9, report.data() + report.size(), pictures);
        const double per_picture = pictures ? 1000.0 * charge->cpu_seconds / double(pictures) : 0.0;
        std::printf("%-8s %10.2f %10.1f %12.2f  %s%s\n", mode, charge->cpu_seconds, double(charge->peak_kib) / 1024.0,
                    per_picture, report.c_str(), charge->status == 0 ? "" : "  (failed)");
        if (std::string_view(mode) == "reko") reko_cpu = charge->cpu_seconds;
        if (std::string_view(mode) == "plain") plain_cpu = charge->cpu_seconds;
        std::fflush(stdout);
    }
    if (reko_cpu && plain_cpu && *plain_cpu > 0) std::printf("reko / plain CPU: %.2f\n", *reko_cpu / *plain_cpu);
    std::printf("load average after: %s\n", bench::load_average().c_str());

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto seconds_at = [&](size_t i) {
        int s = k_default_seconds;
        if (i < args.size()) std::from_chars(args[i].data(), args[i].data() + args[i].size(), s);
        return std::max(1, s);
    };
    if (args.size() >= 2 && args[0] == "--reko") return play_in_reko(args[1], seconds_at(2));
    if (args.size() >= 2 && args[0] == "--plain") return play_in_gstreamer(args[1], seconds_at(2), false);
    if (args.size() >= 2 && args[0] == "--decode") return play_in_gstreamer(args[1], seconds_at(2), true);
    unsigned hog = 0;
    std::erase_if(args, [&](const std::string& arg) {
        if (!arg.starts_with("--hog")) return false;
        hog = 4 * std::max(1u, std::thread::hardware_concurrency());
        if (arg.starts_with("--hog=")) std::from_chars(arg.data() + 6, arg.data() + arg.size(), hog);
        return true;
    });
    return compare(seconds_at(0), hog);
}
