// What a long watch history costs an idle window's frame: the application's sync with a history
// of 0 and of 10,000 entries on disk. Both should cost the same: the history is read once, then
// again only when it changes.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "bench/support/history_opened.h"
#include "history_store/history_store.h"
#include "history_store/owner_id.h"

namespace {

namespace fs = std::filesystem;
using mavo::doc::Document;
using reko::OwnerHistoryAction;

// A history of `entries` watches, saved where the application opens it, in a data folder of its own.
void plant_history(const fs::path& data_home, size_t entries) {
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    const auto path = reko::history_file_path(reko::history_store::owner_id());
    if (!path) return;
    fs::remove(*path);
    if (entries == 0) return;
    Document doc;
    for (size_t i = 0; i < entries; ++i) {
        const std::string id = fmt::format("v{:010}", i);
        const uint64_t at = 1'700'000'000'000 + i * 60'000;
        (void)OwnerHistoryAction(OwnerHistoryAction::SetEntry{id, at, true, fmt::format("m:{}:{}", id, at)})
            .apply_to_document(doc);
    }
    fs::create_directories(path->parent_path());
    std::ofstream(*path, std::ios::binary) << doc.save();
}

// An application started on a history of `entries` watches (the benchmark's argument), in a data
// folder of its own that goes with it, synced once.
struct AppWithHistory {
    explicit AppWithHistory(benchmark::State& state) {
        plant_history(data_home, size_t(state.range(0)));
        app.emplace(reko::RekoApp::create().with_viewport(1280, 800));
        if (!bench::frames_until_history_opened(*app, shared)) state.SkipWithError("the history was not read");
        app->sync(shared, ctx);
        (void)app->take_structure_dirty();
        if (app->history().recovery_required()) state.SkipWithError("the planted history did not open");
    }
    ~AppWithHistory() {
        app.reset();
        std::error_code ignored;
        fs::remove_all(data_home, ignored);
    }

    const fs::path data_home = fs::temp_directory_path() / fmt::format("reko-bench-history-frame-{}", ::getpid());
    std::optional<reko::RekoApp> app;
    Document shared;
    const mavo_ui::widget::SyncCtx ctx{mavo_ui::widget::Clock::now()};
};

void BM_IdleFrameWithHistory(benchmark::State& state) {
    AppWithHistory fixture(state);
    reko::RekoApp& app = *fixture.app;
    for (auto _ : state) {
        app.sync(fixture.shared, fixture.ctx);
        benchmark::DoNotOptimize(app.take_structure_dirty());
    }
    state.counters["visible_entries"] = double(app.state().history.size());
}
BENCHMARK(BM_IdleFrameWithHistory)->Arg(0)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// What opening a video costs the window's thread with a history of 0 and of 10,000 entries on
// disk: the open itself and the next frame's sync, which shows the new entry. The durable write
// runs on the history's own writer meanwhile.
void BM_OpenVideoWithHistory(benchmark::State& state) {
    AppWithHistory fixture(state);
    reko::RekoApp& app = *fixture.app;
    const std::vector<std::string> videos = {app.state().videos.at(0).id, app.state().videos.at(1).id};
    size_t n = 0;
    for (auto _ : state) {
        app.open_video(videos[n++ % videos.size()]);
        app.sync(fixture.shared, fixture.ctx);
        benchmark::DoNotOptimize(app.take_structure_dirty());
    }
    state.counters["visible_entries"] = double(app.state().history.size());
}
BENCHMARK(BM_OpenVideoWithHistory)->Arg(0)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The frame that takes in the history the writer read behind the first frames, with 0 and 10,000
// entries on disk: the writer reads, indexes and lists it on its own thread, so this frame should
// cost about the same for both. Each round starts the application afresh.
void BM_FrameThatTakesTheHistoryIn(benchmark::State& state) {
    const fs::path data_home = fs::temp_directory_path() / fmt::format("reko-bench-history-in-{}", ::getpid());
    plant_history(data_home, size_t(state.range(0)));
    const mavo_ui::widget::SyncCtx ctx{mavo_ui::widget::Clock::now()};
    for (auto _ : state) {
        reko::RekoApp app = reko::RekoApp::create().with_viewport(1280, 800);
        Document shared;
        std::optional<double> took;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!took && std::chrono::steady_clock::now() < deadline) {
            const bool opening = app.history().opening();
            const auto start = std::chrono::steady_clock::now();
            app.sync(shared, ctx);
            (void)app.take_structure_dirty();
            const auto end = std::chrono::steady_clock::now();
            if (opening && !app.history().opening())
                took = std::chrono::duration<double>(end - start).count();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!took) {
            state.SkipWithError("the history was not read");
            break;
        }
        state.SetIterationTime(*took);
        state.counters["visible_entries"] = double(app.state().history.size());
    }
    std::error_code ignored;
    fs::remove_all(data_home, ignored);
}
BENCHMARK(BM_FrameThatTakesTheHistoryIn)
    ->Arg(0)
    ->Arg(10'000)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
