// One hover change on the Home page, through the real frame loop into a window-like picture that
// keeps its pixels between frames: the pointer moves from one video card to another, so the
// frame repaints the card it left and the card it entered. Beside it, the same change when the
// whole window is repainted. At 1280 × 800 and 3840 × 2160, and a 3840 × 2160 screen at twice
// the scale (1920 × 1080 logical pixels, the cards four times the pixels): the first should cost
// much the same at the first two, the second grows with the window. Last, the frames of a playing
// video.

#include <benchmark/benchmark.h>

#include <span>
#include <vector>

#include "app/reko_app.h"
#include "platform/doc/document.h"
#include "platform/ui/app.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/launch/frame_loop.h"
#include "sample/catalogue.h"
#include "widgets/flex.h"

namespace {

using mavo_ui::Rect;

// The first two hoverable cards wholly inside the window.
std::vector<Rect> hover_targets(const mavo_ui::widget::Widget& widget, const Rect& window,
                                std::vector<Rect> found = {}) {
    if (found.size() >= 2) return found;
    if (const auto* flex = dynamic_cast<const reko::widgets::Flex*>(&widget);
        flex && flex->is_interactive() && flex->hover_surface && flex->bounds().width() > 100 &&
        window.intersect(flex->bounds()) == flex->bounds()) {
        found.push_back(flex->bounds());
        return found;
    }
    for (const auto& child : widget.children())
        if (child) found = hover_targets(*child, window, std::move(found));
    return found;
}

struct HomeWindow {
    mavo_ui::app::App host{"org.example.redraw"};
    mavo::doc::Document document;
    reko::RekoApp app;
    mavo_ui::launch::FrameLoop loop;
    mavo_ui::OffscreenFrame picture;
    double repainted_area = 0;

    HomeWindow(int width, int height, bool playing = false, double scale = 1.0)
        : app(playing ? reko::RekoApp::create().with_viewport(width, height).play_demo()
                      : reko::RekoApp::create().with_viewport(width, height).with_state(reko::sample::catalogue())),
          loop(host, document, mavo_ui::theme::Theme::dark(), {double(width), double(height)}, scale),
          picture(width, height, scale) {
        for (int i = 0; i < 5; ++i) frame();
    }

    bool frame() {
        return loop.run_frame(app, [this](const mavo_ui::Scene& scene, std::span<const Rect> damage) {
            picture.repaint(scene, damage, loop.theme().window_background);
            for (const Rect& r : damage) repainted_area += r.area();
        });
    }

    // The pointer moves in device pixels.
    void point_at(const Rect& r) {
        const mavo_ui::Point centre = r.center();
        loop.queue_input({mavo_ui::widget::PointerMoved{{centre.x * loop.scale(), centre.y * loop.scale()}}, {}});
    }
};

void hover_change(benchmark::State& state, bool whole_window) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    // The third argument is the scale in tenths.
    HomeWindow window(width, height, false, double(state.range(2)) / 10.0);
    const auto targets = hover_targets(window.app, Rect::from_xywh(0, 0, width, height));
    if (targets.size() < 2) {
        state.SkipWithError("no two cards to hover");
        return;
    }
    window.point_at(targets[0]);
    window.frame();
    window.repainted_area = 0;
    size_t next = 1;
    int64_t presented = 0;
    for (auto _ : state) {
        window.point_at(targets[next]);
        next = 1 - next;
        if (whole_window) window.loop.request_redraw();
        presented += window.frame();
    }
    state.counters["presented"] = benchmark::Counter(double(presented), benchmark::Counter::kAvgIterations);
    state.counters["repainted_share"] =
        benchmark::Counter(window.repainted_area / (double(width) * height), benchmark::Counter::kAvgIterations);
}

// The watch page playing the synthesized clip (a new picture every 1/30 s): one frame as the
// window loop runs it, presented or not.
void BM_PlayingVideoFrame(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    HomeWindow window(width, height, true);
    window.repainted_area = 0;
    int64_t presented = 0;
    for (auto _ : state) presented += window.frame();
    state.counters["presented"] = benchmark::Counter(double(presented), benchmark::Counter::kAvgIterations);
    state.counters["repainted_share"] =
        benchmark::Counter(presented ? window.repainted_area / (double(width) * height) / double(presented) : 0.0);
}

void BM_HoverChange(benchmark::State& state) { hover_change(state, false); }
void BM_HoverChangeWholeWindow(benchmark::State& state) { hover_change(state, true); }

// Width and height in logical pixels, and the scale in tenths.
BENCHMARK(BM_HoverChange)
    ->Args({1280, 800, 10})
    ->Args({3840, 2160, 10})
    ->Args({1920, 1080, 20})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverChangeWholeWindow)
    ->Args({1280, 800, 10})
    ->Args({3840, 2160, 10})
    ->Args({1920, 1080, 20})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayingVideoFrame)->Args({1280, 800})->Unit(benchmark::kMillisecond);

}  // namespace
