// The frame that takes the library file in at start: the window has shown its first frames on an
// empty document, the file has been read on a thread of its own, and this frame makes the
// document the file's. Through the real application, frame loop and persistence, on Home, with
// none and 10,000 subscriptions, queue entries and likes; the library read on the reading thread
// (as the program opens its file) or in the frame itself (as it did before). That frame is timed
// (the figure), and the longest of the frames that follow it until the window settles (longest_after_ms:
// what the library's arrival asks of them, such as the lists' lookups and the devices' snapshot);
// each iteration opens a fresh window on the file. 100,000 entries of each kind are read only on
// the reading thread.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/launch.h"
#include "app/reko_app.h"
#include "library_of.h"
#include "platform/ui/app.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/launch/frame_loop.h"
#include "platform/ui/persist.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mavo_ui::persist::PersistedDocument;

constexpr int k_width = 1280;
constexpr int k_height = 800;

// The library files written, removed with their folders when the benchmarks end.
struct Files {
    std::map<size_t, fs::path> by_entries;
    ~Files() {
        std::error_code ignored;
        for (const auto& [entries, path] : by_entries) fs::remove_all(path.parent_path(), ignored);
    }
};

// The saved library of `entries` of each kind, written once into a folder of its own.
const fs::path& library_file(size_t entries) {
    static Files written;
    std::map<size_t, fs::path>& files = written.by_entries;
    auto found = files.find(entries);
    if (found != files.end()) return found->second;
    std::string pattern = "/tmp/reko-take-in-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    const fs::path path = fs::path(pattern) / "library.automerge";
    mavo::doc::Document doc = bench::library_of(entries);
    std::ofstream(path, std::ios::binary) << doc.save();
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return files.emplace(entries, path).first->second;
}

struct StartingWindow {
    mavo_ui::app::App host{"org.example.library"};
    PersistedDocument store;
    reko::RekoApp app;
    mavo_ui::launch::FrameLoop loop;
    mavo_ui::OffscreenFrame picture;

    StartingWindow(const fs::path& file, bool prepared)
        : store(PersistedDocument::open_in_background(file, options(prepared))),
          app(reko::RekoApp::create().with_viewport(k_width, k_height)),
          loop(host, store.document(), mavo_ui::theme::Theme::dark(), {double(k_width), double(k_height)}, 1.0),
          picture(k_width, k_height, 1.0) {
        loop.report_storage(&store.health());
        loop.hand_over_prepared(&store.prepared());
        for (int i = 0; i < 4 || loop.wants_another_frame(); ++i) frame();
    }

    static mavo_ui::persist::Options options(bool prepared) {
        mavo_ui::persist::Options out;
        if (prepared) out.prepare = reko::prepare_library;
        return out;
    }

    void frame() {
        loop.run_frame(app, [this](const mavo_ui::Scene& scene, std::span<const mavo_ui::Rect> damage) {
            picture.repaint(scene, damage, loop.theme().window_background);
        });
    }
};

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// Arguments: entries of each kind; 1 when the library is read on the reading thread.
void BM_FrameTakingTheLibraryIn(benchmark::State& state) {
    const fs::path& file = library_file(size_t(state.range(0)));
    const bool prepared = state.range(1) == 1;
    std::vector<double> frames_ms;
    std::vector<double> after_ms;
    size_t subscriptions = 0;
    for (auto _ : state) {
        StartingWindow window(file, prepared);
        window.store.finish_loading();
        auto start = Clock::now();
        window.frame();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        frames_ms.push_back(took.count() * 1000);
        double longest = 0;
        for (int i = 0; i < 2 || (i < 200 && window.loop.wants_another_frame()); ++i) {
            start = Clock::now();
            window.frame();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        after_ms.push_back(longest);
        subscriptions = window.app.state().subscriptions.size();
    }
    state.counters["median_ms"] = percentile(frames_ms, 0.5);
    state.counters["max_ms"] = percentile(frames_ms, 1.0);
    state.counters["longest_after_ms"] = percentile(after_ms, 1.0);
    state.counters["subscriptions"] = double(subscriptions);
}
BENCHMARK(BM_FrameTakingTheLibraryIn)
    ->ArgsProduct({{0, 10'000}, {0, 1}})
    ->Args({100'000, 1})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
