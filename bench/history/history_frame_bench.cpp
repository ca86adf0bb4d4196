// What a long watch history costs the window's frames: the application in the real frame loop
// (into a picture in memory) on a history of 100 and of 100,000 watches on disk. Each should cost
// about the same: the history is read, listed and saved on the writer's thread, and a change costs
// the window what it touches.
//
// BM_StartUpFrames: the frames from the start until the history is on the History page; the
// figure is the longest after the first. BM_StartUpFramesAfterEqualWaits: the same, each frame
// after the first run after the same wait at both sizes. A window waiting for its file waits on
// an idle processor, and a frame run after a wait costs more than one run after none, whatever
// it does: measured here, the same frames at 100 watches took 2.6 ms with no wait, 3.6 ms after
// 20 ms and 4.3 ms after 120 ms. At 100,000 watches the window waits 60 to 110 ms for the file;
// with equal waits, what differs between the sizes is the work. BM_RecordAWatchFrames: opening a
// video, which records a watch, and the frames after it until the window settles, a second after
// the window came up (its pages' fonts loaded, as the window loads them); the figure is the
// longest. Each is compared with 16 ms and with 1.5 times the figure at 100.
// BM_IdleFrameWithHistory is one sync of an idle window.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "bench/support/app_window.h"
#include "bench/support/history_opened.h"
#include "bench/support/planted_history.h"
#include "screens/page_fonts.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time this thread has run: on a busy machine a frame's wall time also counts the
// time it waited for a processor.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest frame by the wall clock and by this thread's processor time.
struct Longest {
    double wall_ms = 0;
    double cpu_ms = 0;
    void add(double wall, double cpu) {
        wall_ms = std::max(wall_ms, wall);
        cpu_ms = std::max(cpu_ms, cpu);
    }
};

// A data folder of its own holding a history of `count` watches, for as long as it lives.
struct PlantedProfile {
    explicit PlantedProfile(benchmark::State& state, size_t count) {
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        if (!bench::plant_history(count)) state.SkipWithError("could not plant the history");
    }
    ~PlantedProfile() {
        std::error_code ignored;
        fs::remove_all(data_home, ignored);
    }
    const fs::path data_home = fs::temp_directory_path() / fmt::format("reko-bench-history-frames-{}", ::getpid());
};

reko::RekoApp app_on(reko::Route route) { return reko::RekoApp::create().with_route(std::move(route)); }

// The window sleeps until something wakes it (the history's writer with news): no frame runs until
// then. Waits for a wake, or at most a tenth of a second (a wake that never comes shows as a slow
// start, not as a benchmark that hangs).
void sleep_until_woken(bench::AppPicture& window) {
    const auto give_up = Clock::now() + std::chrono::milliseconds(100);
    while (!window.host.wake_handle().take_pending() && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Runs frames, timing each, until the condition holds and the loop wants no other frame; between
// frames that ask for no other, it sleeps until woken, as the window does. With a wait, it also
// sleeps that long before each frame.
template <class Condition>
bool frames_until(bench::AppPicture& window, Condition condition, Longest& longest, size_t& frames,
                  std::chrono::milliseconds wait = {}) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        const auto start = Clock::now();
        const double cpu = thread_cpu_ms();
        window.frame();
        longest.add(ms_since(start), thread_cpu_ms() - cpu);
        ++frames;
        if (condition() && !window.loop.wants_another_frame()) return true;
        if (!window.loop.wants_another_frame()) sleep_until_woken(window);
    }
    return false;
}

// Longer than the file of 100,000 watches takes to come in.
constexpr std::chrono::milliseconds k_equal_wait{150};

void start_up_frames(benchmark::State& state, std::chrono::milliseconds wait) {
    const size_t watches = size_t(state.range(0));
    PlantedProfile profile(state, watches);
    Longest worst;
    for (auto _ : state) {
        bench::AppPicture window("dev.reko.bench", app_on(reko::Route::history()), 1280, 800);
        window.frame();  // the first frame, which does not wait for the file
        Longest longest;
        size_t frames = 0;
        const bool in = frames_until(
            window, [&] { return !window.app.history().opening() && window.app.state().history.size() >= watches; },
            longest, frames, wait);
        if (!in) {
            state.SkipWithError("the history did not come in");
            break;
        }
        state.SetIterationTime(longest.wall_ms / 1000.0);
        worst.add(longest.wall_ms, longest.cpu_ms);
        state.counters["frames"] = double(frames);
    }
    state.counters["worst_ms"] = worst.wall_ms;
    state.counters["worst_cpu_ms"] = worst.cpu_ms;
}

void BM_StartUpFrames(benchmark::State& state) { start_up_frames(state, {}); }
BENCHMARK(BM_StartUpFrames)->Arg(100)->Arg(100'000)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_StartUpFramesAfterEqualWaits(benchmark::State& state) { start_up_frames(state, k_equal_wait); }
BENCHMARK(BM_StartUpFramesAfterEqualWaits)
    ->Arg(100)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

void BM_RecordAWatchFrames(benchmark::State& state) {
    const size_t watches = size_t(state.range(0));
    PlantedProfile profile(state, watches);
    bench::AppPicture window("dev.reko.bench", app_on(reko::Route::home()), 1280, 800);
    // As the window does, the pages' fonts are loaded behind the first frame shown.
    const auto fonts = reko::screens::page_fonts();
    window.loop.warm_fonts_after_first_frame({fonts.begin(), fonts.end()});
    Longest ignored;
    size_t frames = 0;
    if (!frames_until(
            window, [&] { return !window.app.history().opening() && window.app.state().history.size() >= watches; },
            ignored, frames))
        state.SkipWithError("the history did not come in");
    // A user opens a video a while after the window is up: the fonts are loaded by then, and the
    // next frame takes them.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    window.settle();
    const std::vector<std::string> videos = {window.app.state().videos.at(0).id, window.app.state().videos.at(1).id};
    size_t n = 0;
    Longest worst;
    for (auto _ : state) {
        // The press that opens the video comes in a frame: that frame records the watch.
        const auto start = Clock::now();
        const double cpu = thread_cpu_ms();
        window.app.open_video(videos[n++ % videos.size()]);
        window.frame();
        Longest longest;
        longest.add(ms_since(start), thread_cpu_ms() - cpu);
        frames = 0;
        (void)frames_until(
            window, [] { return true; }, longest, frames);
        // Back home, as a user goes on.
        window.app.navigate(reko::Route::home());
        window.settle();
        state.SetIterationTime(longest.wall_ms / 1000.0);
        worst.add(longest.wall_ms, longest.cpu_ms);
    }
    state.counters["worst_ms"] = worst.wall_ms;
    state.counters["worst_cpu_ms"] = worst.cpu_ms;
    state.counters["visible_entries"] = double(window.app.history().index().visible_count());
}
BENCHMARK(BM_RecordAWatchFrames)
    ->Arg(100)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

void BM_IdleFrameWithHistory(benchmark::State& state) {
    const size_t watches = size_t(state.range(0));
    PlantedProfile profile(state, watches);
    reko::RekoApp app = reko::RekoApp::create().with_viewport(1280, 800);
    mavo::doc::Document shared;
    if (!bench::frames_until_history_opened(app, shared)) state.SkipWithError("the history was not read");
    const mavo_ui::widget::SyncCtx ctx{mavo_ui::widget::Clock::now()};
    app.sync(shared, ctx);
    (void)app.take_structure_dirty();
    for (auto _ : state) {
        app.sync(shared, ctx);
        benchmark::DoNotOptimize(app.take_structure_dirty());
    }
    state.counters["visible_entries"] = double(app.state().history.size());
}
BENCHMARK(BM_IdleFrameWithHistory)->Arg(100)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
