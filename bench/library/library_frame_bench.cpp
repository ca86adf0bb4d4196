// What a large library costs an idle window's frame: the application's sync with none, one and
// 10,000 subscriptions, queue entries and likes in the shared document. One and 10,000 should
// cost the same (none costs a little less: the frame finds no library map to look into at all):
// the library is read when the document changes, not every frame.
//
// Then what one press costs the window, through the real application, page builders and frame loop
// into a picture at 1280 × 800, with N subscriptions, queue entries and likes in the document and
// 10,000 videos the catalogue knows (as history and device sync fill it): the frames from a Like, a
// queue press or a subscribe press on a watch page until the window is still again (median_ms,
// max_ms), and the first show of Subscriptions and Queue. Each should cost the same at N = 100 as at
// N = 10,000.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "bench/support/app_window.h"
#include "library_of.h"
#include "thread_cpu.h"
#include "library/reducer.h"
#include "platform/ui/app.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/launch/frame_loop.h"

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

using Clock = std::chrono::steady_clock;
using reko::Route;

constexpr int k_width = 1280;
constexpr int k_height = 800;
constexpr size_t k_known_videos = 10'000;

std::string creator_id(size_t i) { return fmt::format("UC{:022}", i); }
std::string video_id(size_t i) { return fmt::format("v{:010}", i); }

// Known videos, each by one of the first hundred creators; subscribed and queued entries and likes
// name the first `entries` of them, so every page has rows to show.
reko::Catalogue known_videos() {
    reko::Catalogue catalogue = reko::Catalogue::empty();
    for (size_t i = 0; i < 100; ++i) {
        reko::Channel channel;
        channel.id = creator_id(i);
        channel.name = fmt::format("Creator {}", i);
        channel.handle = fmt::format("@creator{}", i);
        channel.seed = channel.id;
        catalogue.channels.push_back(std::move(channel));
    }
    for (size_t i = 0; i < k_known_videos; ++i) {
        reko::Video v;
        v.id = video_id(i);
        v.title = fmt::format("Video number {} with a title of a usual length", i);
        v.seed = v.id;
        v.channel_id = creator_id(i % 100);
        v.channel_name = fmt::format("Creator {}", i % 100);
        v.views = 1000 + i;
        v.published = "3 days ago";
        v.duration = 600;
        catalogue.videos.push_back(std::move(v));
    }
    return catalogue;
}

mavo::doc::Document library_naming_known(size_t entries) {
    mavo::doc::Document doc;
    for (size_t i = 0; i < entries; ++i) {
        (void)reko::apply_reko_action(RekoAction::SetSubscription{creator_id(i), true}, doc);
        (void)reko::apply_reko_action(RekoAction::AddToQueue{video_id(i)}, doc);
        (void)reko::apply_reko_action(RekoAction::SetVideoLiked{video_id(i), true}, doc);
    }
    doc.commit();
    return doc;
}

struct PressWindow : bench::AppPicture {
    PressWindow(size_t entries, Route route)
        : AppPicture("org.example.library",
                     reko::RekoApp::create()
                         .with_viewport(k_width, k_height)
                         .with_state(known_videos())
                         .with_route(std::move(route)),
                     k_width, k_height) {
        document = library_naming_known(entries);
        point_at({640, 400});
        settle();
    }

    // The pointer moves a little, so the frame has an event to hand the pushed intents over with.
    void nudge() {
        nudged_ = !nudged_;
        point_at({640, nudged_ ? 401.0 : 400.0});
    }

private:
    bool nudged_ = false;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpu_ms_since(std::chrono::nanoseconds start) {
    return std::chrono::duration<double, std::milli>(bench::thread_cpu_now() - start).count();
}

// Wall time, and the window thread's own time, which other programs on a loaded machine do not add to.
struct Frames {
    std::vector<double> wall_ms;
    std::vector<double> cpu_ms;
};

void report(benchmark::State& state, Frames frames) {
    if (frames.wall_ms.empty()) return;
    std::sort(frames.wall_ms.begin(), frames.wall_ms.end());
    std::sort(frames.cpu_ms.begin(), frames.cpu_ms.end());
    state.counters["median_ms"] = frames.wall_ms[frames.wall_ms.size() / 2];
    state.counters["max_ms"] = frames.wall_ms.back();
    state.counters["cpu_median_ms"] = frames.cpu_ms[frames.cpu_ms.size() / 2];
}

// A video in the middle of the known ones, by a creator every library size subscribes to.
constexpr size_t k_pressed = 5'050;

// Arguments: what is pressed (0 Like, 1 the queue button, 2 Subscribe) and the entries in each list.
void BM_FrameAfterAPress(benchmark::State& state) {
    PressWindow window(size_t(state.range(1)), Route::watch(video_id(k_pressed)));
    const reko::Video* pressed = window.app.state().find_video(video_id(k_pressed));
    if (!pressed || window.app.state().likes.size() != size_t(state.range(1))) {
        state.SkipWithError("the library or the video is not shown");
        return;
    }
    const std::string id = pressed->id;
    const std::string channel = pressed->channel_id;
    Frames frames;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto cpu_start = bench::thread_cpu_now();
        switch (state.range(0)) {
            case 0:
                window.app.intents().push(reko::Intent::ToggleLike{id});
                break;
            case 1:
                // The button's action, as the registry applies it to the document.
                (void)reko::apply_reko_action(RekoAction::SetQueueMembership{id, !window.app.state().is_queued(id)},
                                              window.document);
                window.document.commit();  // as the action host does
                break;
            default:
                window.app.intents().push(reko::Intent::ToggleSubscription{channel});
                break;
        }
        window.nudge();
        window.settle();
        frames.wall_ms.push_back(ms_since(start));
        frames.cpu_ms.push_back(cpu_ms_since(cpu_start));
    }
    report(state, frames);
}

void presses(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"press", "entries"});
    for (int64_t press : {0, 1, 2})
        for (int64_t n : {100, 10'000}) bench->Args({press, n});
    bench->Unit(benchmark::kMillisecond)->Iterations(60);
}
BENCHMARK(BM_FrameAfterAPress)->Apply(presses);

// The frame that takes the click from Settings to the page, the library having changed since the
// page was last shown (so nothing made for that show is of use), and, as counters, the frames
// after it until the window is still again: a long library is read for Subs over those frames
// (rest_frames, and the longest of them, rest_max_ms). Arguments: the page (0 Subscriptions, 1 Queue)
// and the entries in each list.
void BM_LibraryPageFirstShow(benchmark::State& state) {
    PressWindow window(size_t(state.range(1)), Route::settings());
    const Route page = state.range(0) == 0 ? Route::subscriptions() : Route::queue();
    Frames frames;
    std::vector<double> rest_ms;
    size_t rest_frames = 0;
    bool subscribed = false;
    for (auto _ : state) {
        state.PauseTiming();
        subscribed = !subscribed;
        (void)reko::apply_reko_action(RekoAction::SetSubscription{creator_id(k_known_videos), subscribed},
                                      window.document);
        window.document.commit();
        window.app.intents().push(reko::Intent::Navigate{Route::settings()});
        window.nudge();
        window.settle();
        window.app.intents().push(reko::Intent::Navigate{page});
        window.nudge();
        state.ResumeTiming();
        const auto start = Clock::now();
        const auto cpu_start = bench::thread_cpu_now();
        window.frame();
        frames.wall_ms.push_back(ms_since(start));
        frames.cpu_ms.push_back(cpu_ms_since(cpu_start));
        state.PauseTiming();
        // As the window loop does: another frame while the application asks for one.
        for (size_t rest = 0; rest < 1'000 && (window.app.needs_idle_sync() || window.loop.wants_another_frame());
             ++rest) {
            const auto rest_start = Clock::now();
            window.frame();
            rest_ms.push_back(ms_since(rest_start));
            ++rest_frames;
        }
        state.ResumeTiming();
    }
    report(state, frames);
    state.counters["rest_frames"] = double(rest_frames) / double(state.iterations());
    state.counters["rest_max_ms"] = rest_ms.empty() ? 0.0 : *std::max_element(rest_ms.begin(), rest_ms.end());
}

void pages(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"page", "entries"});
    for (int64_t page : {0, 1})
        for (int64_t n : {100, 10'000}) bench->Args({page, n});
    bench->Unit(benchmark::kMillisecond)->Iterations(20);
}
BENCHMARK(BM_LibraryPageFirstShow)->Apply(pages);

}  // namespace
