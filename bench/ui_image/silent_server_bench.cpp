// The image threads while their loads wait on a server that never answers: they should sleep in
// curl until a socket stirs or curl's own next deadline (the 10 s time-out), not wake on a period
// of their own. The counter is the wake-ups of the "mavo-images" threads per second of waiting
// (voluntary context switches, read from /proc), for three loads held by a silent server, once
// their connections are made.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/http.h"
#include "platform/ui/image_store/image_store.h"
#include "tests/support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using mavo_ui::image_store::ImageStore;
using reko::test_support::Gate;
using reko::test_support::LoopbackServer;

constexpr int k_loads = 3;

// Context switches so far of the threads with that name.
long switches_of(const std::string& name) {
    long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        if (comm != name) continue;
        std::ifstream status(task + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
    closedir(tasks);
    return total;
}

void BM_ImageThreadsWaitingOnASilentServer(benchmark::State& state) {
    Gate gate;
    std::mutex mutex;
    std::condition_variable arrived_cv;
    int arrived = 0;
    LoopbackServer server([&](httplib::Server& s) {
        s.Get(R"(/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                ++arrived;
            }
            arrived_cv.notify_all();
            gate.wait(60s);
            res.status = 404;
        });
    });
    auto interrupt = std::make_shared<mavo_net::http::Interrupt>();
    auto client = mavo_net::http::blocking_client().timeout(10s).interrupt(interrupt).build();
    if (!client) {
        state.SkipWithError("no HTTP client");
        return;
    }
    mavo_ui::image_store::StoreOptions options;
    options.threads = k_loads;
    options.on_close = [interrupt] { interrupt->fire(); };
    {
        ImageStore store(
            [c = std::move(client).value()](const std::string& address) -> std::optional<std::vector<uint8_t>> {
                auto answer = c.get(address);
                if (!answer) return std::nullopt;
                return std::vector<uint8_t>(answer->body.begin(), answer->body.end());
            },
            options);
        for (int i = 0; i < k_loads; ++i) (void)store.get(server.url("/" + std::to_string(i) + ".png"));
        {
            std::unique_lock lock(mutex);
            if (!arrived_cv.wait_for(lock, 30s, [&] { return arrived == k_loads; })) {
                state.SkipWithError("the loads never reached the server");
                gate.open();
                return;
            }
        }
        // Connecting has deadlines of curl's own (a fraction of a second); what follows is the wait.
        std::this_thread::sleep_for(1s);
        long woken = 0;
        double waited = 0;
        for (auto _ : state) {
            const long before = switches_of("mavo-images");
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(2s);
            woken += switches_of("mavo-images") - before;
            waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.counters["wakeups_per_s"] = double(woken) / waited;
        state.counters["pending"] = double(store.pending());
    }
    gate.open();
}

BENCHMARK(BM_ImageThreadsWaitingOnASilentServer)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
