// What taking in a device's lists costs the window: a device sends N subscriptions and N watched
// videos, and the frames that follow write them in batches until all are in. Reported: the whole
// import (all its frames) and, as counters, how many frames it took and the longest one, which is
// what the user feels as a stall. A second sync of the same device finds everything present.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "thread_cpu.h"
#include "bench/support/history_opened.h"
#include "screens/feed.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

reko::PulledChanges device_lists(size_t count) {
    reko::PulledChanges pulled;
    for (size_t i = 0; i < count; ++i) {
        pulled.subscriptions.push_back(fmt::format("https://www.youtube.com/@creator{:05}", i));
        pulled.history.push_back(fmt::format("https://www.youtube.com/watch?v=v{:010}", i));
    }
    return pulled;
}

struct Window {
    mavo::channel::Receiver<reko::SyncCommand> commands;
    mavo::channel::Sender<reko::SyncUpdate> devices;
    reko::RekoApp app;
};

Window open_window() {
    auto commands = mavo::channel::bounded<reko::SyncCommand>(reko::k_sync_command_capacity);
    auto updates = mavo::channel::unbounded<reko::SyncUpdate>();
    reko::RekoApp app = reko::RekoApp::create().with_viewport(1280, 800).with_device_sync(
        reko::DeviceSyncHandle::with_worker(std::move(commands.sender), std::move(updates.receiver)));
    mavo::doc::Document scratch;
    (void)bench::frames_until_history_opened(app, scratch);
    return Window{std::move(commands.receiver), std::move(updates.sender), std::move(app)};
}

struct Longest {
    Clock::duration wall{};
    std::chrono::nanoseconds cpu{};
};

// Frames until the import is over; the longest frame goes to `longest`.
size_t frames_until_imported(reko::RekoApp& app, mavo::doc::Document& shared, Longest& longest) {
    const mavo_ui::widget::SyncCtx ctx{mavo_ui::widget::Clock::now()};
    size_t frames = 0;
    do {
        const auto start = Clock::now();
        const auto cpu_start = bench::thread_cpu_now();
        app.sync(shared, ctx);
        (void)app.take_structure_dirty();
        longest.wall = std::max(longest.wall, Clock::now() - start);
        longest.cpu = std::max(longest.cpu, bench::thread_cpu_now() - cpu_start);
        ++frames;
    } while (app.needs_idle_sync() && frames < 10'000);
    return frames;
}

void run_import(benchmark::State& state, bool again) {
    const size_t count = size_t(state.range(0));
    const fs::path data_home = fs::temp_directory_path() / fmt::format("reko-bench-device-import-{}", ::getpid());
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    const reko::PulledChanges pulled = device_lists(count);
    Longest longest;
    size_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(data_home, ignored);
        Window window = open_window();
        mavo::doc::Document shared;
        window.app.sync(shared, mavo_ui::widget::SyncCtx{mavo_ui::widget::Clock::now()});
        if (again) {
            (void)window.devices.try_send(reko::sync_update::Pulled{pulled});
            Longest first;
            (void)frames_until_imported(window.app, shared, first);
        }
        (void)window.devices.try_send(reko::sync_update::Pulled{pulled});
        state.ResumeTiming();
        frames = frames_until_imported(window.app, shared, longest);
    }
    state.counters["frames"] = double(frames);
    state.counters["longest_frame_ms"] = std::chrono::duration<double, std::milli>(longest.wall).count();
    state.counters["longest_frame_cpu_ms"] = std::chrono::duration<double, std::milli>(longest.cpu).count();
    std::error_code ignored;
    fs::remove_all(data_home, ignored);
}

void BM_DeviceImport(benchmark::State& state) { run_import(state, false); }
BENCHMARK(BM_DeviceImport)->Arg(100)->Arg(2'500)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DeviceImportAgain(benchmark::State& state) { run_import(state, true); }
BENCHMARK(BM_DeviceImportAgain)->Arg(2'500)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Subs and History list every entry, known or not: what building each page costs (once per
// change of what it shows, never per idle frame) with N entries the catalogue does not know.
void BM_PagesOfUnknownEntries(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    reko::Catalogue catalogue = reko::Catalogue::empty();
    for (size_t i = 0; i < count; ++i) {
        catalogue.subscriptions.push_back(fmt::format("https://youtube.com/@creator{:05}", i));
        catalogue.history.push_back(fmt::format("v{:010}", i));
    }
    const mavo_ui::widget::Theme theme = mavo_ui::widget::Theme::dark();
    const reko::IntentQueue intents;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reko::screens::subscriptions(catalogue, theme, intents, std::nullopt));
        benchmark::DoNotOptimize(reko::screens::history(catalogue, theme, intents, std::nullopt));
    }
}
BENCHMARK(BM_PagesOfUnknownEntries)->Arg(100)->Arg(2'500)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
