// What a large library costs an idle window's frame: the application's sync with none, one and
// 10,000 subscriptions, queue entries and likes in the shared document. One and 10,000 should
// cost the same (none costs a little less: the frame finds no library map to look into at all):
// the library is read when the document changes, not every frame.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "library_of.h"
#include "library/reducer.h"

namespace {

using mavo::doc::Document;
using reko::RekoAction;

void BM_IdleFrameWithLibrary(benchmark::State& state) {
    const size_t entries = size_t(state.range(0));
    Document shared = bench::library_of(entries);
    reko::RekoApp app = reko::RekoApp::create().with_viewport(1280, 800);
    const mavo_ui::widget::SyncCtx ctx{mavo_ui::widget::Clock::now()};
    app.sync(shared, ctx);
    (void)app.take_structure_dirty();

    for (auto _ : state) {
        app.sync(shared, ctx);
        benchmark::DoNotOptimize(app.take_structure_dirty());
    }
    state.counters["subscriptions"] = double(app.state().subscriptions.size());
    state.counters["queue"] = double(app.state().queue.size());
}
BENCHMARK(BM_IdleFrameWithLibrary)->Arg(0)->Arg(1)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// What one change costs with that library: the view is read again once.
void BM_FrameAfterALibraryChange(benchmark::State& state) {
    const size_t entries = size_t(state.range(0));
    Document shared = bench::library_of(entries);
    reko::RekoApp app = reko::RekoApp::create().with_viewport(1280, 800);
    const mavo_ui::widget::SyncCtx ctx{mavo_ui::widget::Clock::now()};
    app.sync(shared, ctx);
    bool liked = false;
    for (auto _ : state) {
        state.PauseTiming();
        liked = !liked;
        (void)reko::apply_reko_action(RekoAction::SetVideoLiked{"vid_toggle", liked}, shared);
        shared.commit();
        state.ResumeTiming();
        app.sync(shared, ctx);
        benchmark::DoNotOptimize(app.take_structure_dirty());
    }
}
BENCHMARK(BM_FrameAfterALibraryChange)->Arg(0)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
