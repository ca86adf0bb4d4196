// What a long watch history costs an idle window's frame: the application's sync with a history
// of 0 and of 10,000 entries on disk. Both should cost the same: the history is read once, then
// again only when it changes.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "app/reko_app.h"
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
        (void)OwnerHistoryAction(OwnerHistoryAction::SetEntry{id, at, true, fmt::format("m:{}:{}", id, at)}).apply_to_document(doc);
    }
    fs::create_directories(path->parent_path());
    std::ofstream(*path, std::ios::binary) << doc.save();
}

void BM_IdleFrameWithHistory(benchmark::State& state) {
    const size_t entries = size_t(state.range(0));
    const fs::path data_home = fs::temp_directory_path() / fmt::format("reko-bench-history-frame-{}", ::getpid());
    plant_history(data_home, entries);

    reko::RekoApp app = reko::RekoApp::create().with_viewport(1280, 800);
    Document shared;
    const mavo_ui::widget::SyncCtx ctx{mavo_ui::widget::Clock::now()};
    app.sync(shared, ctx);
    (void)app.take_structure_dirty();
    if (app.history().recovery_required()) state.SkipWithError("the planted history did not open");

    for (auto _ : state) {
        app.sync(shared, ctx);
        benchmark::DoNotOptimize(app.take_structure_dirty());
    }
    state.counters["visible_entries"] = double(app.state().history.size());
    std::error_code ignored;
    fs::remove_all(data_home, ignored);
}
BENCHMARK(BM_IdleFrameWithHistory)->Arg(0)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
