// What long lists cost the window, through the real application, page builders and frame loop
// into a window-like picture at 1280 × 800: Subscriptions with N subscriptions (each a known
// creator with one upload, so N creator chips and N cards) and History with N entries (half of
// them videos the catalogue does not know yet). For each page and N:
// - a scroll frame: three wheel lines down, back to the top at the end; counters median_ms and
//   p99_ms over every frame;
// - the first show: the frame that takes the click from Settings to the page;
// - a filled-in row: the catalogue learns the record of a row in view, and the next frame shows it.
// Each should cost the same at 100 entries as at 2,500 or 10,000.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "bench/support/app_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using reko::Route;

constexpr int k_width = 1280;
constexpr int k_height = 800;

reko::Video video(size_t i, std::string channel_id) {
    reko::Video v;
    v.id = fmt::format("v{:010}", i);
    v.title = fmt::format("Video number {} with a title of a usual length", i);
    v.seed = v.id;
    v.channel_name = "Creator " + channel_id;
    v.channel_id = std::move(channel_id);
    v.views = 1000 + i;
    v.published = "3 days ago";
    v.duration = 600;
    return v;
}

reko::Catalogue catalogue_with(size_t entries) {
    reko::Catalogue catalogue = reko::Catalogue::empty();
    for (size_t i = 0; i < entries; ++i) {
        reko::Channel channel;
        channel.id = fmt::format("UC{:022}", i);
        channel.name = fmt::format("Creator {}", i);
        channel.seed = channel.id;
        catalogue.channels.push_back(channel);
        catalogue.subscriptions.push_back(channel.id);
        catalogue.videos.push_back(video(i, channel.id));
    }
    // History: the same videos, newest first, every other one unknown to the catalogue.
    for (size_t i = 0; i < entries; ++i)
        catalogue.history.push_back(i % 2 ? fmt::format("w{:010}", i) : fmt::format("v{:010}", i));
    return catalogue;
}

struct ListWindow : bench::AppPicture {
    ListWindow(size_t entries, Route route)
        : AppPicture("org.example.lists",
                     reko::RekoApp::create()
                         .with_viewport(k_width, k_height)
                         .with_state(catalogue_with(entries))
                         .with_route(std::move(route)),
                     k_width, k_height) {
        point_at({640, 400});
        settle();
    }

    reko::ui::scrollable::OffsetCell offset() const {
        const auto& cells = app.scroll_offsets();
        auto found = cells.find(reko::scroll_key(app.state().route));
        return found == cells.end() ? nullptr : found->second;
    }
};

Route page_route(int64_t page) { return page == 0 ? Route::subscriptions() : Route::history(); }

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

void report(benchmark::State& state, const std::vector<double>& frames_ms) {
    state.counters["median_ms"] = percentile(frames_ms, 0.5);
    state.counters["p99_ms"] = percentile(frames_ms, 0.99);
    state.counters["max_ms"] = percentile(frames_ms, 1.0);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Arguments: the page (0 Subscriptions, 1 History) and the number of entries.
void BM_ScrollFrame(benchmark::State& state) {
    ListWindow window(size_t(state.range(1)), page_route(state.range(0)));
    const auto offset = window.offset();
    if (!offset) {
        state.SkipWithError("the page has no scroll offset");
        return;
    }
    std::vector<double> frames;
    float last = -1;
    for (auto _ : state) {
        if (offset->y == last) {
            // The end: back to the top, outside the timing.
            state.PauseTiming();
            *offset = {};
            window.point_at({640, 400});
            window.settle();
            state.ResumeTiming();
        }
        last = offset->y;
        const auto start = Clock::now();
        window.loop.queue_input({mavo_ui::widget::Wheel{0, -3}, {}});
        window.frame();
        frames.push_back(ms_since(start));
    }
    report(state, frames);
}

void BM_FirstShow(benchmark::State& state) {
    ListWindow window(size_t(state.range(1)), Route::settings());
    std::vector<double> frames;
    for (auto _ : state) {
        state.PauseTiming();
        window.app.intents().push(reko::Intent::Navigate{Route::settings()});
        window.point_at({640, 400});
        window.settle();
        window.app.intents().push(reko::Intent::Navigate{page_route(state.range(0))});
        window.point_at({640, 401});
        state.ResumeTiming();
        const auto start = Clock::now();
        window.frame();
        frames.push_back(ms_since(start));
    }
    report(state, frames);
}

// The row of an unknown history entry in view (or, on Subscriptions, the upload of a creator in
// view) comes in; the next frame shows it.
void BM_FilledInRow(benchmark::State& state) {
    const bool history = state.range(0) == 1;
    ListWindow window(size_t(state.range(1)), page_route(state.range(0)));
    const reko::Video filled = video(1, fmt::format("UC{:022}", 0));
    const std::string id = history ? "w0000000001" : filled.id;
    std::vector<double> frames;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto& videos = window.app.state_mut().videos;
            std::erase_if(videos, [&](const reko::Video& v) { return v.id == id; });
        }
        window.settle();
        reko::Video record = filled;
        record.id = id;
        window.app.state_mut().videos.push_back(record);
        state.ResumeTiming();
        const auto start = Clock::now();
        window.frame();
        frames.push_back(ms_since(start));
    }
    report(state, frames);
}

void entries(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"page", "entries"});
    for (int64_t n : {100, 2'500}) bench->Args({0, n});
    for (int64_t n : {100, 10'000}) bench->Args({1, n});
    bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ScrollFrame)->Apply(entries)->Iterations(300);
BENCHMARK(BM_FirstShow)->Apply(entries)->Iterations(20);
BENCHMARK(BM_FilledInRow)->Apply(entries)->Iterations(50);

}  // namespace
