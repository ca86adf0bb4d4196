// Scrolling the watch page by wheel notches through the real frame loop into a window-like
// picture, with the sample video as it is and with texts from a hostile source: a 30 KB title
// and a 1 MB description. A notch should cost the same in both: what is laid out is laid out
// once, and drawing shows only the lines in view.
//
// Opening a video whose description has no break point (the longest a text shows, 32 KiB)
// should cost the frame that opening a sample video costs.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/app_window.h"
#include "sample/catalogue.h"
#include "tests/support/app/app_fixture.h"

namespace {

constexpr int k_width = 1280;
constexpr int k_height = 800;
// Notches one way before turning back, so the page keeps moving.
constexpr int k_notches_each_way = 12;

reko::Catalogue watch_catalogue(bool hostile) {
    reko::Catalogue catalogue = reko::sample::catalogue();
    reko::Video& video = catalogue.videos.front();
    if (hostile) {
        video.title.clear();
        while (video.title.size() < 30 * 1024) video.title += "#longtitle" + std::to_string(video.title.size());
        std::string paragraph = "A description line from the site, long enough to wrap across the card. ";
        while (video.description.size() < (1 << 20)) video.description += paragraph + "\n";
    }
    catalogue.route = reko::Route::watch(video.id);
    return catalogue;
}

// The fetch worker is a stand-in that reaches nothing, so no frame waits on what a server
// answers. It comes first, as the application is made with it.
struct StandInFetch {
    reko::test_app::FakeFetch fetch;
};

struct WatchWindow : StandInFetch, bench::AppPicture {
    explicit WatchWindow(bool hostile)
        : AppPicture("org.example.watchtext",
                     reko::RekoApp::create()
                         .with_viewport(k_width, k_height)
                         .with_state(watch_catalogue(hostile))
                         .with_fetch_spawner(fetch.spawner()),
                     k_width, k_height) {
        point_at({640, 400});
        for (int i = 0; i < 5; ++i) frame();
    }
};

void BM_WheelNotchOnTheWatchPage(benchmark::State& state) {
    WatchWindow window(state.range(0) != 0);
    int notch = 0;
    int64_t presented = 0;
    for (auto _ : state) {
        const float lines = (notch++ / k_notches_each_way) % 2 ? 3.0f : -3.0f;
        window.loop.queue_input({mavo_ui::widget::Wheel{0, lines}, {}});
        presented += window.frame();
    }
    state.counters["presented"] = benchmark::Counter(double(presented), benchmark::Counter::kAvgIterations);
}

enum class Description { Sample, Unbroken, Words };

// A description nobody laid out before: the page opened is new each time.
std::string fresh_description(Description kind, const std::string& sample, int64_t serial) {
    const std::string tag = std::to_string(serial);
    switch (kind) {
        case Description::Sample:
            return tag + " " + sample;
        case Description::Unbroken: {
            std::string run = tag;
            for (size_t i = 0; run.size() < 32 * 1024; ++i) run += char('a' + i % 26);
            return run;
        }
        case Description::Words: {
            std::string words = tag;
            while (words.size() < 32 * 1024) words += " description";
            return words;
        }
    }
    return sample;
}

void BM_OpeningAVideo(benchmark::State& state) {
    const auto kind = Description(state.range(0));
    WatchWindow window(false);
    std::vector<std::string> ids;
    for (size_t i = 0; i < 2; ++i) ids.push_back(window.app.state().videos.at(i).id);
    const std::string sample = window.app.state().videos.front().description;
    int64_t serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string& id = ids[size_t(serial % 2)];
        for (reko::Video& video : window.app.state_mut().videos)
            if (video.id == id) video.description = fresh_description(kind, sample, serial);
        window.app.open_video(id);
        (void)window.fetch.take_requests();
        ++serial;
        state.ResumeTiming();
        window.frame();
    }
    if (window.app.state().route != reko::Route::watch(ids[size_t((serial + 1) % 2)]))
        state.SkipWithError("the video did not open");
}

BENCHMARK(BM_OpeningAVideo)
    ->ArgName("description")
    ->Arg(int(Description::Sample))
    ->Arg(int(Description::Unbroken))
    ->Arg(int(Description::Words))
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WheelNotchOnTheWatchPage)->ArgName("hostile_texts")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
