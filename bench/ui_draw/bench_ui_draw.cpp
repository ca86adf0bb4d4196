#include <benchmark/benchmark.h>

#include "home_frame.h"
#include "platform/ui/draw/offscreen_frame.h"

namespace {

using namespace mavo_ui;

// 20 cards in view and as many below it, which culling must skip.
constexpr int k_cards = 40;

// Rasterising a recorded Home frame: the cost paid on every redraw.
void BM_RasteriseHomeFrame(benchmark::State& state) {
    TextRenderer text;
    const theme::Theme theme = theme::Theme::dark();
    Scene scene;
    bench_ui_draw::record_home_frame(scene, text, theme, k_cards);
    OffscreenFrame frame(bench_ui_draw::k_frame_width, bench_ui_draw::k_frame_height);
    for (auto _ : state) {
        frame.render(scene);
        benchmark::ClobberMemory();
    }
    state.counters["items"] = double(scene.items().size());
}
BENCHMARK(BM_RasteriseHomeFrame)->Unit(benchmark::kMillisecond);

// Recording the frame with a warm text cache, then rasterising it: a whole redraw.
void BM_RecordAndRasteriseHomeFrame(benchmark::State& state) {
    TextRenderer text;
    const theme::Theme theme = theme::Theme::dark();
    OffscreenFrame frame(bench_ui_draw::k_frame_width, bench_ui_draw::k_frame_height);
    Scene scene;
    for (auto _ : state) {
        scene.clear();
        bench_ui_draw::record_home_frame(scene, text, theme, k_cards);
        frame.render(scene);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RecordAndRasteriseHomeFrame)->Unit(benchmark::kMillisecond);

// Recording alone: what the widgets' draw calls cost.
void BM_RecordHomeFrame(benchmark::State& state) {
    TextRenderer text;
    const theme::Theme theme = theme::Theme::dark();
    Scene scene;
    for (auto _ : state) {
        scene.clear();
        bench_ui_draw::record_home_frame(scene, text, theme, k_cards);
        benchmark::DoNotOptimize(scene.items().data());
    }
}
BENCHMARK(BM_RecordHomeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
