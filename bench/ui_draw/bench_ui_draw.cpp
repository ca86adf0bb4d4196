#include <benchmark/benchmark.h>

#include <span>

#include "home_frame.h"
#include "platform/ui/draw/band_painter.h"
#include "platform/ui/draw/cairo_handle.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/draw/raster.h"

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

// Repainting the whole frame into an opaque picture, as the window does: in one piece on one
// thread (bands:1), and in two bands at once (bands:2).
void BM_RepaintHomeFrame(benchmark::State& state) {
    const bool in_bands = state.range(0) == 2;
    TextRenderer text;
    const theme::Theme theme = theme::Theme::dark();
    Scene scene;
    bench_ui_draw::record_home_frame(scene, text, theme, k_cards);
    const CairoSurface target(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, bench_ui_draw::k_frame_width, bench_ui_draw::k_frame_height));
    const Rect whole{0, 0, double(bench_ui_draw::k_frame_width), double(bench_ui_draw::k_frame_height)};
    raster::BandPainter painter;
    for (auto _ : state) {
        if (in_bands)
            (void)painter.repaint(scene, target.get(), 1.0, std::span(&whole, 1), theme.window_background);
        else
            (void)raster::repaint(scene, CairoContext(cairo_create(target.get())).get(), 1.0, std::span(&whole, 1),
                                  theme.window_background);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RepaintHomeFrame)->ArgName("bands")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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
