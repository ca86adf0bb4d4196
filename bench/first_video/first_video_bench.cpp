// The window's frames while the first video of a run opens: with GStreamer's plugin registry
// cache missing (a new user's first video, the first one after any plugin update) and with it in
// place. Each run is a process of its own, since GStreamer starts once per process: the program's
// live window (its own factory, the real window loop at 1280 × 800) shows Home, then opens a video
// as a click on it does; yt-dlp, a script on PATH, answers with a clip served on a loopback port,
// and every other service is a closed loopback port. A frame is timed from the start of its sync
// to the moment the loop goes back to waiting; each run reports its longest frame before the open,
// from the open to the first picture and after it (and the most the window thread itself ran in
// one frame of each), the frames over 16 and 50 ms, the time from the open to the first picture
// and whether the video then played for a second. Then, in runs of their own with the cache
// missing, the window is sent SIGTERM half a second after the open, while GStreamer is still
// starting, and the time from the signal to the process's end is taken.
//
//   xvfb-run -s "-screen 0 1920x1080x24" build/bench/first_video/bench_first_video [runs]
//
// Budgets: no frame over 50 ms with the cache missing, none over 16 ms with it in place, and the
// video plays in every run; a window closed while GStreamer starts ends within half a second.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "app/launch.h"
#include "app/reko_app.h"
#include "bench/support/app_root.h"
#include "bench/support/fake_ytdlp.h"
#include "bench/support/self_run.h"
#include "bench/support/served_clip.h"
#include "bench/support/throwaway_folders.h"
#include "platform/base/log.h"
#include "platform/media/gst_setup.h"
#include "platform/ui/launch/launch.h"
#include "platform/ui/persist.h"
#include "tests/support/fake_program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int k_default_runs = 3;
constexpr double k_cold_budget_ms = 50;
constexpr double k_warm_budget_ms = 16;
constexpr auto k_home_shown_for = 1500ms;
constexpr auto k_run_limit = 90s;
constexpr auto k_close_after_open = 500ms;
constexpr double k_close_budget_ms = 500;
constexpr uint64_t k_pictures_to_play = 30;
constexpr uint64_t k_position_to_play_ms = 1000;
constexpr std::string_view k_video_id = "firstvideo1";
constexpr std::string_view k_closed = "http://127.0.0.1:1";
constexpr const char* k_closed_services[] = {"SITE",     "IMAGES",   "SPONSORBLOCK", "DEARROW", "DEARROW_THUMBNAILS",
                                             "DISLIKES", "DEMO_CLIP"};

// What the calling thread has run so far.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---- the child run ----

enum class Phase { Home, Opening, Playing };
constexpr const char* k_phase_names[] = {"home", "opening", "playing"};

struct FrameFigures {
    double longest_ms[3] = {0, 0, 0};
    // The window thread's own running time in its longest-running frame: what a frame takes on a
    // machine with nothing else to run.
    double most_cpu_ms[3] = {0, 0, 0};
    uint64_t frames = 0;
    uint64_t over_16 = 0;
    uint64_t over_50 = 0;

    void add(Phase phase, double ms, double cpu_ms) {
        double& longest = longest_ms[int(phase)];
        longest = std::max(longest, ms);
        double& most_cpu = most_cpu_ms[int(phase)];
        most_cpu = std::max(most_cpu, cpu_ms);
        ++frames;
        over_16 += ms > 16 ? 1 : 0;
        over_50 += ms > 50 ? 1 : 0;
    }
};

// Opens the video once Home has been on screen for a moment, and watches the frames.
// What the window and the user's thread tell each other.
struct Cues {
    std::atomic<bool> shown{false};     // Home has been on screen
    std::atomic<bool> open_due{false};  // the user opens the video at the next frame
};

class FirstVideo final : public bench::AppRoot {
public:
    FirstVideo(std::unique_ptr<mavo_ui::widget::Widget> app, Cues& cues) : AppRoot(std::move(app)), cues_(cues) {}

    std::string_view type_name() const override { return "bench::FirstVideo"; }

    void sync(mavo::doc::Document& document, const mavo_ui::widget::SyncCtx& ctx) override {
        if (!frame_began_) {
            frame_began_ = Clock::now();
            cpu_began_ms_ = thread_cpu_ms();
        }
        if (!opened_at_ && cues_.open_due) {
            opened_at_ = Clock::now();
            app().open_video(k_video_id);
        }
        AppRoot::sync(document, ctx);
        const auto& player = *this->player();
        if (opened_at_ && !first_picture_at_ && player.pictures_shown() > 0) first_picture_at_ = Clock::now();
        if (!played_ && player.pictures_shown() >= k_pictures_to_play &&
            player.position_ms() >= k_position_to_play_ms) {
            played_ = true;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    }
    void draw_with_presence(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                            const mavo_ui::widget::Theme& theme,
                            const mavo_ui::widget::PresenceCtx& presence) override {
        AppRoot::draw_with_presence(scene, transform, text, theme, presence);
        cues_.shown = true;
    }

    // The window loop is about to wait: the frame has ended.
    void frame_ended() {
        if (!frame_began_) return;
        const Phase phase = !opened_at_ ? Phase::Home : !first_picture_at_ ? Phase::Opening : Phase::Playing;
        figures_.add(phase, ms_between(*frame_began_, Clock::now()), thread_cpu_ms() - cpu_began_ms_);
        frame_began_.reset();
    }

    void report() const {
        const auto& player = *this->player();
        std::printf(
            "frames %llu longest_ms home %.1f opening %.1f playing %.1f cpu_ms home %.1f opening %.1f playing %.1f "
            "over_16 %llu "
            "over_50 %llu first_picture_ms %.0f pictures %llu position_ms %llu played %s%s\n",
            (unsigned long long)figures_.frames, figures_.longest_ms[0], figures_.longest_ms[1], figures_.longest_ms[2],
            figures_.most_cpu_ms[0], figures_.most_cpu_ms[1], figures_.most_cpu_ms[2],
            (unsigned long long)figures_.over_16, (unsigned long long)figures_.over_50,
            opened_at_ && first_picture_at_ ? ms_between(*opened_at_, *first_picture_at_) : -1.0,
            (unsigned long long)player.pictures_shown(), (unsigned long long)player.position_ms(),
            played_ ? "yes" : "no", player.error_text() ? (" error: " + *player.error_text()).c_str() : "");
    }

private:
    Cues& cues_;
    std::optional<Clock::time_point> frame_began_;
    double cpu_began_ms_ = 0;
    std::optional<Clock::time_point> opened_at_;
    std::optional<Clock::time_point> first_picture_at_;
    bool played_ = false;
    FrameFigures figures_;
};

int64_t steady_ns(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// `close_while_starting`: the user sends the window SIGTERM a moment after the open instead of
// watching the video, and the child says when and whether GStreamer was still starting then.
int run_window(bool close_while_starting) {
    // The loop announces each wait at the trace level: that is where a frame ends.
    setenv("MAVO_LOG", "trace", 1);
    mavo::log::install_console();
    Cues cues;
    FirstVideo* root = nullptr;
    mavo_ui::launch::LaunchDescription d = reko::launch_description();
    d.open_persistence = [](std::string_view) { return mavo_ui::persist::PersistedDocument::in_memory(); };
    auto live_window = d.factory;
    d.factory = [&]() -> mavo_ui::launch::RootWidget {
        auto made = std::make_unique<FirstVideo>(live_window(), cues);
        root = made.get();
        return made;
    };
    std::mutex printing;
    mavo::log::set_sink([&](const mavo::log::Event& e) {
        if (e.message == "waiting") {
            if (root) root->frame_ended();
        } else if (e.message == "window closed") {
            if (root) root->report();
            root = nullptr;
        } else if (e.level <= mavo::log::Level::Warn || e.message == "GStreamer started") {
            std::lock_guard lock(printing);
            std::fprintf(stderr, "%s\n", mavo::log::format_console(e).c_str());
        }
    });

    // The user: opens the video once Home has been on screen for a moment (an event wakes the
    // idle window for it), and gives up when it never plays.
    std::atomic<bool> done{false};
    std::thread user([&] {
        const auto until = Clock::now() + k_run_limit;
        const auto wait_until = [&](const std::function<bool()>& condition) {
            while (!done && !condition() && Clock::now() < until) std::this_thread::sleep_for(10ms);
            return !done && Clock::now() < until;
        };
        if (wait_until([&] { return bool(cues.shown); })) {
            std::this_thread::sleep_for(k_home_shown_for);
            cues.open_due = true;
            SDL_Event wake{};
            wake.type = SDL_RegisterEvents(1);
            SDL_PushEvent(&wake);
            if (close_while_starting) {
                std::this_thread::sleep_for(k_close_after_open);
                const bool starting = !media::engine::gstreamer_outcome().has_value();
                std::printf("starting %s term_at_ns %lld\n", starting ? "yes" : "no",
                            (long long)steady_ns(Clock::now()));
                std::fflush(stdout);
                kill(getpid(), SIGTERM);
                return;
            }
        }
        if (wait_until([] { return false; }) || done) return;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    auto ran = mavo_ui::launch::run_with_args(d, {"bench_first_video"});
    done = true;
    user.join();
    std::fflush(stdout);
    if (!ran) {
        std::fprintf(stderr, "window loop failed: %s\n", ran.error().message.c_str());
        return 1;
    }
    return 0;
}

// ---- the comparison ----

// yt-dlp answering Home with the one video, and its details and stream at once.
std::string ytdlp_body(const std::string& stream_url) {
    const std::string id(k_video_id);
    return std::string(bench::k_ytdlp_last_argument) +
           "case \"$*\" in\n"
           "  --version) echo 2024.08.06; exit 0 ;;\n" +
           bench::ytdlp_stream_case(stream_url) + bench::ytdlp_details_case("The first video", "UCcrew") +
           "  */feed/trending*) printf '%s' '{\"entries\":[{\"id\":\"" + id +
           "\",\"title\":\"The first video\",\"channel\":\"Crew\",\"channel_id\":\"UCcrew\",\"duration\":200,"
           "\"view_count\":5}]}' ;;\n"
           "  *) echo '{\"entries\":[]}' ;;\n"
           "esac\n";
}

// The number after `name ` in a child's report, from `section` on.
double figure(const std::string& report, const std::string& section, const std::string& name) {
    const size_t from = report.find(section);
    const size_t at = from == std::string::npos ? from : report.find(" " + name + " ", from);
    if (at == std::string::npos) return -1;
    double value = -1;
    const char* first = report.data() + at + name.size() + 2;
    std::from_chars(first, report.data() + report.size(), value);
    return value;
}

// The longest frame from the open on (the budgets are the first video's), by the clock or by
// what the window thread ran.
double longest_frame_from_the_open(const std::string& report, const std::string& section) {
    return std::max(figure(report, section, k_phase_names[int(Phase::Opening)]),
                    figure(report, section, k_phase_names[int(Phase::Playing)]));
}

int compare(int runs) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_first_video needs an X display: run it under xvfb-run\n");
        return 2;
    }
    const auto folders = bench::use_throwaway_folders("reko-first-video");
    if (!folders) return 2;
    const fs::path dir = *folders;
    // This process builds the registry cache in the throwaway folders: the warm runs find it there.
    unsetenv("GST_REGISTRY");
    if (auto ready = media::engine::ensure_gstreamer(); !ready) {
        std::fprintf(stderr, "GStreamer could not start: %s\n", ready.error().c_str());
        return 2;
    }
    const fs::path clip = dir / "clip.webm";
    if (auto failure = bench::encode_clip("videotestsrc num-buffers=150 pattern=ball "
                                          "! video/x-raw,width=640,height=360,framerate=30/1 "
                                          "! vp8enc deadline=1 keyframe-max-dist=30 ! webmmux",
                                          clip)) {
        std::fprintf(stderr, "could not make the clip: %s\n", failure->c_str());
        return 2;
    }
    const bench::ServedFile served(clip, "video/webm");
    const std::string url = served.url();
    reko::test_support::FakeProgram ytdlp("yt-dlp", ytdlp_body(url));
    for (const char* service : k_closed_services)
        setenv(("MAVO_REKO_" + std::string(service) + "_URL").c_str(), std::string(k_closed).c_str(), 1);
    setenv("MAVO_REKO_INVIDIOUS", std::string(k_closed).c_str(), 1);

    std::printf("clip: 640x360 at 30 fps, VP8, 5 s, from %s; frames timed from sync to the next wait\n", url.c_str());
    std::printf("load average before: %s\n", bench::load_average().c_str());
    double cold_longest = 0, warm_longest = 0, cold_cpu = 0, warm_cpu = 0;
    bool all_played = true;
    for (int i = 1; i <= runs; ++i) {
        for (const bool cold : {true, false}) {
            const fs::path registry = dir / ("registry-" + std::to_string(i) + ".bin");
            if (cold)
                setenv("GST_REGISTRY", registry.c_str(), 1);
            else
                unsetenv("GST_REGISTRY");
            const auto result = bench::run_self({"--window"});
            const char* name = cold ? "cold" : "warm";
            if (!result) {
                std::printf("%d %-5s could not be run\n", i, name);
                all_played = false;
                continue;
            }
            double& worst = cold ? cold_longest : warm_longest;
            worst = std::max(worst, longest_frame_from_the_open(result->report, "longest_ms"));
            double& worst_cpu = cold ? cold_cpu : warm_cpu;
            worst_cpu = std::max(worst_cpu, longest_frame_from_the_open(result->report, "cpu_ms"));
            const bool played = result->report.find("played yes") != std::string::npos;
            all_played = all_played && played && result->succeeded();
            std::printf("%d %-5s %s%s\n", i, name, result->report.c_str(), result->succeeded() ? "" : "  (failed)");
            std::fflush(stdout);
        }
    }
    // Closing while GStreamer starts: the time from the signal to the process's end.
    double longest_close_ms = 0;
    bool all_closed_while_starting = true;
    for (int i = 1; i <= runs; ++i) {
        setenv("GST_REGISTRY", (dir / ("registry-close-" + std::to_string(i) + ".bin")).c_str(), 1);
        const auto result = bench::run_self({"--window", "--close"});
        const auto ended = Clock::now();
        const size_t at = result ? result->report.find("term_at_ns ") : std::string::npos;
        if (at == std::string::npos) {
            std::printf("%d close could not be run\n", i);
            all_closed_while_starting = false;
            continue;
        }
        long long term_ns = 0;
        const char* first = result->report.data() + at + 11;
        std::from_chars(first, result->report.data() + result->report.size(), term_ns);
        const double close_ms = double(steady_ns(ended) - term_ns) / 1e6;
        const bool starting = result->report.find("starting yes") != std::string::npos;
        all_closed_while_starting = all_closed_while_starting && starting;
        longest_close_ms = std::max(longest_close_ms, close_ms);
        std::printf("%d close GStreamer starting %s, signal to end %.0f ms, %s\n", i, starting ? "yes" : "no", close_ms,
                    WIFEXITED(result->status) ? ("exit status " + std::to_string(WEXITSTATUS(result->status))).c_str()
                    : WIFSIGNALED(result->status) ? ("signal " + std::to_string(WTERMSIG(result->status))).c_str()
                                                  : "?");
        std::fflush(stdout);
    }
    unsetenv("GST_REGISTRY");
    std::printf(
        "longest frame from the open: cache missing %.1f ms (budget %.0f), cache in place %.1f ms (budget %.0f); %s\n",
        cold_longest, k_cold_budget_ms, warm_longest, k_warm_budget_ms,
        all_played ? "the video played in every run" : "the video did NOT play in every run");
    std::printf(
        "most the window thread ran in one frame from the open: cache missing %.1f ms, cache in place %.1f ms\n",
        cold_cpu, warm_cpu);
    std::printf("longest close from the signal while GStreamer started: %.0f ms (budget %.0f)%s\n", longest_close_ms,
                k_close_budget_ms, all_closed_while_starting ? "" : "; GStreamer had NOT always been starting");
    const bool held = cold_longest <= k_cold_budget_ms && warm_longest <= k_warm_budget_ms && all_played &&
                      longest_close_ms <= k_close_budget_ms;
    std::printf("budget %s\n", held ? "held" : "NOT held");
    std::printf("load average after: %s\n", bench::load_average().c_str());

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return held ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--window") return run_window(args.size() > 1 && args[1] == "--close");
    int runs = k_default_runs;
    if (!args.empty()) std::from_chars(args[0].data(), args[0].data() + args[0].size(), runs);
    return compare(std::max(1, runs));
}
