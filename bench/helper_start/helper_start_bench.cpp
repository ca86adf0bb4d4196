// What starting a helper program costs, with this process holding a large heap (every page of it
// written, as a window with a long history and its thumbnails holds) against a small one: a
// start must not copy this process, so its cost may not grow with the heap.
// - BM_HelperStart: the thread that starts the helper (/bin/true through bounded_command, kept by
//   reko-keeper) waits for the start, the helper's end and its reaping; counters median_ms and
//   max_ms over every run, and cpu_median_ms and cpu_max_ms, the thread's own processor time
//   (kernel time included: where copying this process would show, whatever else the machine does).
// - BM_WaitWithoutHelper: the same thread and heap, waiting 10 ms instead of starting anything.
// - BM_FramesWhileHelpersStart: the real application and frame loop scroll the home page into a
//   window-like picture while another thread starts helpers one after another (the fetch worker
//   does so for yt-dlp); counters median_ms and max_ms over every frame, and how many helpers
//   started meanwhile. With helpers 0 the same frames with no helper starting, for comparison.
// Arguments: the heap in MiB; for the frames, whether helpers start.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "bench/support/app_window.h"
#include "platform/sys/bounded_command.h"
#include "sample/catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_width = 1280;
constexpr int k_height = 800;
// Below the allocator's own threshold for mapping a block apart, so the heap is one long run of
// small pages, as one made of many records is.
constexpr size_t k_block = 64 * 1024;
constexpr int k_notches_each_way = 12;

struct Heap {
    std::vector<std::unique_ptr<char[]>> blocks;

    explicit Heap(int64_t mib) {
        const size_t count = size_t(mib) * 1024 * 1024 / k_block;
        blocks.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            blocks.emplace_back(new char[k_block]);
            std::memset(blocks.back().get(), int(i), k_block);
            benchmark::DoNotOptimize(blocks.back().get());
        }
    }
};

bool start_helper() {
    const bounded_command::Limits limits{std::chrono::seconds(10), 4096};
    auto run = bounded_command::run("/bin/true", {}, limits);
    return run && run->success();
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Kernel time included.
double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void report(benchmark::State& state, std::vector<double> ms, const char* prefix = "") {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters[std::string(prefix) + "median_ms"] = ms[ms.size() / 2];
    state.counters[std::string(prefix) + "max_ms"] = ms.back();
}

// Each iteration's time and the thread's processor time, as counters, or false when one failed.
template <class Act>
bool time_each(benchmark::State& state, Act act) {
    std::vector<double> runs;
    std::vector<double> cpu;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        const bool done = act();
        cpu.push_back(thread_cpu_ms() - cpu_start);
        runs.push_back(ms_since(start));
        if (!done) return false;
    }
    report(state, std::move(runs));
    report(state, std::move(cpu), "cpu_");
    return true;
}

void BM_HelperStart(benchmark::State& state) {
    const Heap heap(state.range(0));
    if (!time_each(state, start_helper)) state.SkipWithError("the helper did not run");
}

// No helper: the thread only waits about as long as a run takes. On a virtual machine the kernel
// charges work on a large address space to whichever thread runs now and then, starting or not;
// this is that floor, to read BM_HelperStart's longest run against.
void BM_WaitWithoutHelper(benchmark::State& state) {
    const Heap heap(state.range(0));
    time_each(state, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    });
}

void BM_FramesWhileHelpersStart(benchmark::State& state) {
    const Heap heap(state.range(0));
    bench::AppPicture window(
        "org.example.helpers",
        reko::RekoApp::create().with_viewport(k_width, k_height).with_state(reko::sample::catalogue()), k_width,
        k_height);
    window.point_at({640, 400});
    window.settle();

    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<int64_t> started{0};
    std::thread starter;
    if (state.range(1) != 0) {
        starter = std::thread([&] {
            while (!stop.load()) {
                if (start_helper()) {
                    ++started;
                } else {
                    failed = true;
                }
            }
        });
    }
    std::vector<double> frames;
    int notch = 0;
    for (auto _ : state) {
        const float lines = (notch++ / k_notches_each_way) % 2 ? 3.0f : -3.0f;
        const auto start = Clock::now();
        window.loop.queue_input({mavo_ui::widget::Wheel{0, lines}, {}});
        window.frame();
        frames.push_back(ms_since(start));
    }
    stop = true;
    if (starter.joinable()) starter.join();
    if (failed) state.SkipWithError("a helper did not run");
    report(state, std::move(frames));
    state.counters["helpers_started"] = double(started.load());
}

BENCHMARK(BM_HelperStart)->ArgName("heap_mib")->Arg(0)->Arg(2048)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitWithoutHelper)->ArgName("heap_mib")->Arg(0)->Arg(2048)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesWhileHelpersStart)
    ->ArgNames({"heap_mib", "helpers"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);

}  // namespace
