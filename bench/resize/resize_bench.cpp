// One step of a window resize near 3840 × 2160, through a real SDL window and the real frame
// loop: the window changes size by a few pixels, and the frame that follows lays the page out at
// the new size, draws it and presents it. Beside it, for comparison, a frame that redraws the whole
// window at an unchanged size (as after the window was uncovered): a resize step should cost no
// more. Pages: Home on the sample catalogue, and History with 10,000 entries. Needs a display
// large enough:
//     xvfb-run -s "-screen 0 3900x2200x24" build/bench/resize/bench_resize

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/support/app_window.h"
#include "platform/ui/launch/window.h"
#include "sample/catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;
using mavo_ui::Rect;

constexpr int k_width = 3840;
constexpr int k_height = 2160;
constexpr int k_step = 16;

reko::Catalogue history_of(size_t entries) {
    reko::Catalogue catalogue = reko::sample::catalogue();
    catalogue.history.clear();
    for (size_t i = 0; i < entries; ++i) catalogue.history.push_back(fmt::format("v{:010}", i));
    return catalogue;
}

struct Video {
    Video() {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    ~Video() {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
    bool ok = false;
};

// Waits (a bounded time) until the window system has taken the new size.
bool wait_for_size(const mavo_ui::launch::Window& window, int width, int height) {
    const auto give_up = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < give_up) {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        const mavo_ui::Size size = window.size();
        if (int(size.width) == width && int(size.height) == height) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

enum class Step { Resize, WholeRedraw };

void run_steps(benchmark::State& state, reko::RekoApp app, Step kind) {
    Video video;
    if (!video.ok) {
        state.SkipWithError("no display");
        return;
    }
    mavo_ui::launch::WindowOptions options;
    options.title = "resize";
    options.size = {k_width, k_height};
    auto opened = mavo_ui::launch::Window::open(options);
    if (!opened) {
        state.SkipWithError("no window");
        return;
    }
    mavo_ui::launch::Window& window = **opened;
    if (!wait_for_size(window, k_width, k_height)) {
        state.SkipWithError("the display is smaller than 3840 × 2160");
        return;
    }
    bench::AppFrames frames("org.example.resize", std::move(app), window.size(), window.scale());
    auto& loop = frames.loop;
    const auto present = [&](const mavo_ui::Scene& scene, std::span<const Rect> damage) {
        (void)window.present(scene, loop.theme().window_background, damage);
    };
    frames.settle(present);

    SDL_Window* sdl = SDL_GetWindowFromID(window.id());
    std::vector<double> steps;
    bool smaller = true;
    for (auto _ : state) {
        if (kind == Step::WholeRedraw) {
            const auto start = Clock::now();
            loop.request_redraw();
            frames.frame(present);
            steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            continue;
        }
        state.PauseTiming();
        const int width = smaller ? k_width - k_step : k_width;
        const int height = smaller ? k_height - k_step : k_height;
        smaller = !smaller;
        SDL_SetWindowSize(sdl, width, height);
        if (!wait_for_size(window, width, height)) {
            state.SkipWithError("the window did not take its new size");
            return;
        }
        state.ResumeTiming();
        const auto start = Clock::now();
        loop.resize(window.size(), window.scale());
        frames.frame(present);
        steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(steps.begin(), steps.end());
    if (!steps.empty()) {
        state.counters["median_ms"] = steps[steps.size() / 2];
        state.counters["max_ms"] = steps.back();
    }
}

reko::RekoApp home() {
    return reko::RekoApp::create().with_viewport(k_width, k_height).with_state(reko::sample::catalogue());
}
reko::RekoApp history_10000() {
    return reko::RekoApp::create()
        .with_viewport(k_width, k_height)
        .with_state(history_of(10'000))
        .with_route(reko::Route::history());
}

void BM_ResizeStep_Home(benchmark::State& state) { run_steps(state, home(), Step::Resize); }
void BM_ResizeStep_History10000(benchmark::State& state) { run_steps(state, history_10000(), Step::Resize); }
void BM_WholeRedraw_Home(benchmark::State& state) { run_steps(state, home(), Step::WholeRedraw); }
void BM_WholeRedraw_History10000(benchmark::State& state) { run_steps(state, history_10000(), Step::WholeRedraw); }

BENCHMARK(BM_ResizeStep_Home)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeStep_History10000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRedraw_Home)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRedraw_History10000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
