// The cost of one history change and of reading and writing a large history.
//
// A change in the store is: dispatch and a record put on the window's thread, then, on the store's
// writer, the record put again, the file written from the records (read first when another window
// wrote it), the atomic write. The benchmarks below run the store's own apply and write, what the
// window's thread alone pays, the writer's read and write of a long history, and the flush alone,
// so the figures can be told apart.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "history_store/history_snapshot.h"
#include "history_store/history_store.h"
#include "platform/base/json.h"
#include "platform/doc/codec.h"
#include "platform/sys/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using mavo::doc::Document;
using reko::OwnerHistoryAction;

const std::string k_owner = "user:" + std::string(64, 'a');
constexpr size_t k_half_megabyte = 512u << 10;

std::string video_id(std::mt19937_64& rng) {
    static constexpr char k_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string id(11, ' ');
    for (auto& c : id) c = k_chars[rng() % 64];
    return id;
}

OwnerHistoryAction watch(const std::string& id, uint64_t at) {
    return OwnerHistoryAction::SetEntry{id, at, true, fmt::format("{}:watch:{}:{}", k_owner, id, at)};
}

struct TempDir {
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "reko-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// A saved history of `entries` watches, each applied as its own change.
std::string history_with(size_t entries, std::vector<std::string>* ids = nullptr) {
    std::mt19937_64 rng(1);
    Document doc;
    mavo_actions::ActionHost host;
    for (size_t i = 0; i < entries; ++i) {
        std::string id = video_id(rng);
        OwnerHistoryAction action = watch(id, 1'700'000'000'000 + i * 60'000);
        reko::OwnerHistoryTypedAction typed(action);
        (void)mavo_actions::dispatch_by(doc, typed);
        if (ids) ids->push_back(std::move(id));
    }
    return doc.save();
}

// Keeps adding watches until the saved document reaches `bytes`.
std::string history_of_size(size_t bytes) {
    std::mt19937_64 rng(2);
    Document doc;
    uint64_t at = 1'700'000'000'000;
    while (true) {
        for (int i = 0; i < 250; ++i) {
            OwnerHistoryAction action = watch(video_id(rng), at += 60'000);
            reko::OwnerHistoryTypedAction typed(action);
            (void)mavo_actions::dispatch_by(doc, typed);
        }
        std::string saved = doc.save();
        if (saved.size() >= bytes) return saved;
    }
}

void BM_ApplyToFiftyEntries_StoreWithFlush(benchmark::State& state) {
    std::vector<std::string> ids;
    const std::string base = history_with(50, &ids);
    TempDir dir;
    const fs::path path = dir.path / "history" / "owner.automerge";
    mavo_actions::ActionHost host;
    uint64_t at = 1'800'000'000'000;
    size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!atomic_file::write_creating_parent_with_mode(path, base, 0600))
            state.SkipWithError("could not write the history");
        reko::HistoryStore store = reko::HistoryStore::open_at(path);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.apply(host, watch(ids[n++ % ids.size()], at += 1000)));
        // The write itself runs on the store's writer; waiting for it counts the whole change.
        benchmark::DoNotOptimize(store.save().has_value());
        host.take_output();
    }
}
BENCHMARK(BM_ApplyToFiftyEntries_StoreWithFlush)->Unit(benchmark::kMicrosecond);

// A history of `entries` watches as plain values.
reko::HistoryState history_state(size_t entries) {
    std::mt19937_64 rng(3);
    reko::HistoryState state;
    for (size_t i = 0; i < entries; ++i) {
        const std::string id = video_id(rng);
        state.apply(watch(id, 1'700'000'000'000 + i * 60'000));
    }
    return state;
}

// What opening a video costs the window's thread for the history: one watch applied to a store
// holding `entries` watches on disk, as the application does it.
void BM_WatchOnTheWindowsThread(benchmark::State& state) {
    const reko::HistoryState history = history_state(size_t(state.range(0)));
    const std::vector<std::string> ids = history.newest_ids();
    const std::string base = *reko::write_history(history);
    TempDir dir;
    const fs::path path = dir.path / "history" / "owner.automerge";
    if (!atomic_file::write_creating_parent_with_mode(path, base, 0600))
        state.SkipWithError("could not write the history");
    reko::HistoryStore store = reko::HistoryStore::open_at(path);
    if (store.recovery_required()) state.SkipWithError("the history did not open");
    mavo_actions::ActionHost host;
    uint64_t at = 1'800'000'000'000;
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.apply(host, watch(ids[n++ % ids.size()], at += 1000)));
        host.take_output();
        // The writer takes what was handed over, as the window's frames let it.
        if (n % 256 == 0) {
            state.PauseTiming();
            (void)store.save();
            state.ResumeTiming();
        }
    }
    state.counters["file_bytes"] = double(base.size());
}
BENCHMARK(BM_WatchOnTheWindowsThread)
    ->Arg(50)
    ->Arg(10'000)
    ->Arg(100'000)
    ->ArgName("entries")
    ->Unit(benchmark::kMicrosecond);

// What the writer pays to write a long history's file, and to read one (at opening, and when
// another window wrote it).
void BM_WriteHistory(benchmark::State& state) {
    const reko::HistoryState history = history_state(size_t(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        auto written = reko::write_history(history);
        bytes = written ? written->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_WriteHistory)->Arg(100'000)->ArgName("entries")->Unit(benchmark::kMillisecond);

void BM_ReadHistory(benchmark::State& state) {
    const std::string bytes = *reko::write_history(history_state(size_t(state.range(0))));
    for (auto _ : state) {
        auto read = reko::read_history(bytes, {reko::k_history_size_limit, 16});
        benchmark::DoNotOptimize(read.has_value());
    }
    state.counters["file_bytes"] = double(bytes.size());
}
BENCHMARK(BM_ReadHistory)->Arg(100'000)->ArgName("entries")->Unit(benchmark::kMillisecond);

void BM_AtomicWrite(benchmark::State& state) {
    const std::string bytes = history_with(50);
    TempDir dir;
    atomic_file::WriteOptions options;
    options.durable = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(atomic_file::write(dir.path / "file", bytes, options).has_value());
}
BENCHMARK(BM_AtomicWrite)->Arg(0)->Arg(1)->ArgName("flush")->Unit(benchmark::kMicrosecond);

void BM_LoadHalfMegabyteDocument(benchmark::State& state) {
    const std::string bytes = history_of_size(k_half_megabyte);
    for (auto _ : state) {
        auto loaded = Document::load(bytes);
        benchmark::DoNotOptimize(loaded.has_value());
    }
    auto loaded = Document::load(bytes);
    auto owner_history = loaded->get(mavo::doc::ROOT, "owner_history");
    auto entries = loaded->get(*mavo::doc::as_map(**owner_history), "entries");
    state.counters["document_bytes"] = double(bytes.size());
    state.counters["entries"] = double(loaded->keys(*mavo::doc::as_map(**entries))->size());
}
BENCHMARK(BM_LoadHalfMegabyteDocument)->Unit(benchmark::kMillisecond);

// The decompression share of the load above.
void BM_DecompressHalfMegabyteDocument(benchmark::State& state) {
    const std::string bytes = history_of_size(k_half_megabyte);
    size_t body = 0;
    for (auto _ : state) {
        auto unsealed = mavo::doc::codec::unseal(bytes, bytes.size(), size_t(1) << 30);
        body = unsealed ? unsealed->size() : 0;
        benchmark::DoNotOptimize(body);
    }
    state.counters["body_bytes"] = double(body);
}
BENCHMARK(BM_DecompressHalfMegabyteDocument)->Unit(benchmark::kMillisecond);

void BM_OpenHalfMegabyteStore(benchmark::State& state) {
    const std::string bytes = history_of_size(k_half_megabyte);
    TempDir dir;
    const fs::path path = dir.path / "owner.automerge";
    if (!atomic_file::write_private(path, bytes)) state.SkipWithError("could not write the history");
    for (auto _ : state) benchmark::DoNotOptimize(reko::HistoryStore::open_at(path).recovery_required());
}
BENCHMARK(BM_OpenHalfMegabyteStore)->Unit(benchmark::kMillisecond);

}  // namespace
