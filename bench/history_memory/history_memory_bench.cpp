// What a long watch history costs in memory: the peak resident size of the application, in the
// real frame loop drawing into a picture in memory, started on a profile of no watches and on one
// of 100,000, until the History page shows them all, a video has been opened (a watch recorded
// and saved) and the window has closed. Each profile runs in a process of its own, several times
// in turns; the figure is the difference of the medians, and what it comes to a watch.
//
//   build/bench/history_memory/bench_history_memory [rounds] [watches]
//   build/bench/history_memory/bench_history_memory --plant DIR [watches]   a profile of that many watches
//                                                    and nothing else in DIR/data, for the program itself

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/self_run.h"
#include "app/reko_app.h"
#include "bench/support/app_window.h"
#include "bench/support/planted_history.h"
#include "bench/support/throwaway_folders.h"

namespace {

namespace fs = std::filesystem;

// Runs in the child, on the data home its parent planted; the parent reads the child's peak.
int run_window(size_t watches) {
    {
        bench::AppPicture window("dev.reko.bench", reko::RekoApp::create().with_route(reko::Route::history()), 1280,
                                 800);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        const auto shown = [&] {
            return !window.app.history().opening() && window.app.state().history.size() >= watches;
        };
        while (!(shown() && !window.loop.wants_another_frame())) {
            if (std::chrono::steady_clock::now() > deadline) return 1;
            window.frame();
            if (!window.loop.wants_another_frame()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        window.app.open_video(window.app.state().videos.at(0).id);
        window.settle();
        window.app.navigate(reko::Route::history());
        window.settle();
    }  // closing waits for the history's writer
    return 0;
}

std::optional<long> peak_of(size_t watches) {
    const auto run = bench::run_self({"--window", std::to_string(watches)});
    if (!run || !run->succeeded()) return std::nullopt;
    return run->peak_kib;
}

double median(std::vector<long> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? double(values[n / 2]) : double(values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--window") return run_window(std::stoul(args[1]));
    if ((args.size() == 2 || args.size() == 3) && args[0] == "--plant") {
        setenv("XDG_DATA_HOME", (fs::path(args[1]) / "data").c_str(), 1);
        return bench::plant_history(args.size() == 3 ? std::stoul(args[2]) : 100'000) ? 0 : 1;
    }
    int rounds = 5;
    size_t watches = 100'000;
    if (!args.empty()) std::from_chars(args[0].data(), args[0].data() + args[0].size(), rounds);
    if (args.size() > 1) std::from_chars(args[1].data(), args[1].data() + args[1].size(), watches);

    const auto folders = bench::use_throwaway_folders("reko-history-memory");
    if (!folders) return 2;
    const fs::path empty = *folders / "empty";
    const fs::path full = *folders / "full";
    for (const auto& [profile, count] : {std::pair{empty, size_t(0)}, std::pair{full, watches}}) {
        setenv("XDG_DATA_HOME", profile.c_str(), 1);
        if (!bench::plant_history(count)) {
            std::fprintf(stderr, "could not plant %zu watches\n", count);
            return 2;
        }
    }
    std::printf("load average before: %s\n", bench::load_average().c_str());
    std::printf("%5s %14s %14s\n", "round", "none (MB)", "full (MB)");
    std::vector<long> none_kb, full_kb;
    for (int i = 0; i < rounds; ++i) {
        setenv("XDG_DATA_HOME", empty.c_str(), 1);
        const auto a = peak_of(0);
        setenv("XDG_DATA_HOME", full.c_str(), 1);
        const auto b = peak_of(watches);
        if (!a || !b) {
            std::fprintf(stderr, "a window did not show its history\n");
            return 1;
        }
        none_kb.push_back(*a);
        full_kb.push_back(*b);
        std::printf("%5d %14.1f %14.1f\n", i + 1, double(*a) / 1024, double(*b) / 1024);
    }
    const double grown_kb = median(full_kb) - median(none_kb);
    std::printf("peak resident: %.1f MB with no watches, %.1f MB with %zu; %.1f MB more, %.0f bytes a watch\n",
                median(none_kb) / 1024, median(full_kb) / 1024, watches, grown_kb / 1024,
                grown_kb * 1024 / double(std::max<size_t>(watches, 1)));
    std::printf("load average after: %s\n", bench::load_average().c_str());
    std::error_code ignored;
    fs::remove_all(*folders, ignored);
    return 0;
}
