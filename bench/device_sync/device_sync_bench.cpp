// The window's share of a device sync: one frame's sync that takes a pulled update of 10,000
// watched videos and 10,000 subscriptions from the device-sync queue and applies it to the shared
// library and the private history file. The worker has done the network and the decoding; this
// is what the frame pays. Budget: 50 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "bench/support/history_opened.h"
#include "platform/base/channel.h"
#include "platform/doc/document.h"

namespace {

using namespace reko;

constexpr size_t k_pulled = 10'000;

// The user's directories in a private temporary folder, so the history file written is ours.
struct PrivateHome {
    PrivateHome() {
        char pattern[] = "/tmp/reko-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            ::setenv(name, dir.c_str(), 1);
    }
    ~PrivateHome() { std::filesystem::remove_all(dir); }
    std::string dir;
};

PulledChanges pulled_update(size_t round) {
    PulledChanges pulled;
    pulled.subscriptions.reserve(k_pulled);
    pulled.history.reserve(k_pulled);
    for (size_t i = 0; i < k_pulled; ++i) {
        pulled.subscriptions.push_back(fmt::format("https://www.youtube.com/@creator{}x{}", round, i));
        pulled.history.push_back(fmt::format("https://www.youtube.com/watch?v=r{}v{:06}", round, i));
    }
    return pulled;
}

void BM_FrameAppliesPulledUpdate(benchmark::State& state) {
    PrivateHome home;
    auto commands = mavo::channel::bounded<SyncCommand>(k_sync_command_capacity);
    auto updates = mavo::channel::unbounded<SyncUpdate>();
    RekoApp app = RekoApp::create().with_device_sync(
        DeviceSyncHandle::with_worker(std::move(commands.sender), std::move(updates.receiver)));
    mavo::doc::Document doc;
    if (!bench::frames_until_history_opened(app, doc)) state.SkipWithError("the history was not read");

    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)updates.sender.try_send(sync_update::Pulled{pulled_update(round++)});
        state.ResumeTiming();
        app.sync(doc, mavo_ui::widget::SyncCtx{mavo_ui::widget::Clock::now()});
    }
}
BENCHMARK(BM_FrameAppliesPulledUpdate)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
