// What a long watch history costs the window's frames: the application in the real frame loop
// (into a picture in memory) on a history of 100 and of 100,000 watches on disk. Each should cost
// about the same: the history is read, listed and saved on the writer's thread, and a change costs
// the window what it touches.
//
// BM_StartUpFrames: the frames from the start until the history is on the History page; the
// figure is the longest after the first. BM_RecordAWatchFrames: opening a video, which records a
// watch, and the frames after it until the window settles; the figure is the longest. Both are
// compared with 16 ms and with 1.5 times the figure at 100. BM_IdleFrameWithHistory is one sync
// of an idle window.

#include <benchmark/benchmark.h>
#include <stdlib.h>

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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

// Runs frames, timing each, until the condition holds and the loop wants no other frame; between
// frames it waits a little for the history's writer, as the window sleeps until it is woken.
template <class Condition>
bool frames_until(bench::AppPicture& window, Condition condition, double& longest, size_t& frames) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        const auto start = Clock::now();
        window.frame();
        longest = std::max(longest, ms_since(start));
        ++frames;
        if (condition() && !window.loop.wants_another_frame()) return true;
        if (!window.loop.wants_another_frame()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void BM_StartUpFrames(benchmark::State& state) {
    const size_t watches = size_t(state.range(0));
    PlantedProfile profile(state, watches);
    double worst = 0;
    for (auto _ : state) {
        bench::AppPicture window("dev.reko.bench", app_on(reko::Route::history()), 1280, 800);
        window.frame();  // the first frame, which does not wait for the file
        double longest = 0;
        size_t frames = 0;
        const bool in = frames_until(
            window, [&] { return !window.app.history().opening() && window.app.state().history.size() >= watches; },
            longest, frames);
        if (!in) {
            state.SkipWithError("the history did not come in");
            break;
        }
        state.SetIterationTime(longest / 1000.0);
        worst = std::max(worst, longest);
        state.counters["frames"] = double(frames);
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_StartUpFrames)->Arg(100)->Arg(100'000)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_RecordAWatchFrames(benchmark::State& state) {
    const size_t watches = size_t(state.range(0));
    PlantedProfile profile(state, watches);
    bench::AppPicture window("dev.reko.bench", app_on(reko::Route::home()), 1280, 800);
    double ignored = 0;
    size_t frames = 0;
    if (!frames_until(
            window, [&] { return !window.app.history().opening() && window.app.state().history.size() >= watches; },
            ignored, frames))
        state.SkipWithError("the history did not come in");
    const std::vector<std::string> videos = {window.app.state().videos.at(0).id, window.app.state().videos.at(1).id};
    size_t n = 0;
    double worst = 0;
    for (auto _ : state) {
        // The press that opens the video comes in a frame: that frame records the watch.
        const auto start = Clock::now();
        window.app.open_video(videos[n++ % videos.size()]);
        window.frame();
        double longest = ms_since(start);
        frames = 0;
        (void)frames_until(
            window, [] { return true; }, longest, frames);
        // Back home, as a user goes on.
        window.app.navigate(reko::Route::home());
        window.settle();
        state.SetIterationTime(longest / 1000.0);
        worst = std::max(worst, longest);
    }
    state.counters["worst_ms"] = worst;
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
