// The cost of one history change and of opening a large history.
//
// A change in the store is: dispatch on the window's thread, then, on the store's writer, merge
// with the file, size check, save, atomic write. The benchmarks below run those steps with the
// flush to disk switched off, the store's own apply and write with it on, the flush alone, and
// what the window's thread alone pays, so the figures can be told apart.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "history_store/history_store.h"
#include "platform/base/json.h"
#include "platform/doc/codec.h"
#include "platform/sys/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using mavo::doc::Document;
using reko::OwnerHistoryAction;

const std::string k_owner = "user:" + std::string(64, 'a');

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

void BM_ApplyToFiftyEntries_NoFlush(benchmark::State& state) {
    std::vector<std::string> ids;
    const std::string base = history_with(50, &ids);
    TempDir dir;
    const fs::path path = dir.path / "history" / "owner.automerge";
    atomic_file::WriteOptions options;
    options.create_parents = true;
    options.durable = false;
    mavo_actions::ActionHost host;
    uint64_t at = 1'800'000'000'000;
    size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Document doc = *Document::load(base);
        state.ResumeTiming();
        const std::string snapshot = doc.save();
        OwnerHistoryAction action = watch(ids[n++ % ids.size()], at += 1000);
        reko::OwnerHistoryTypedAction typed(action);
        auto applied = host.dispatch_with_context(
            doc, typed,
            mavo_actions::action_context(action.to_json_value(), "bench", std::string(reko::k_app_document_id)));
        const bool compact = doc.save().size() > reko::k_history_compaction_threshold;
        const std::string bytes = doc.save();
        auto written = atomic_file::write(path, bytes, options);
        benchmark::DoNotOptimize(snapshot.size() + applied.has_value() + compact + written.has_value());
        host.take_output();
    }
    state.counters["document_bytes"] = double(base.size());
}
BENCHMARK(BM_ApplyToFiftyEntries_NoFlush)->Unit(benchmark::kMicrosecond);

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

// What opening a video costs the window's thread for the history: one watch applied to a store
// holding `entries` watches on disk, as the application does it.
void BM_WatchOnTheWindowsThread(benchmark::State& state) {
    std::vector<std::string> ids;
    const std::string base = history_with(size_t(state.range(0)), &ids);
    TempDir dir;
    const fs::path path = dir.path / "history" / "owner.automerge";
    if (!atomic_file::write_creating_parent_with_mode(path, base, 0600))
        state.SkipWithError("could not write the history");
    reko::HistoryStore store = reko::HistoryStore::open_at(path);
    mavo_actions::ActionHost host;
    uint64_t at = 1'800'000'000'000;
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.apply(host, watch(ids[n++ % ids.size()], at += 1000)));
        host.take_output();
    }
    state.counters["document_bytes"] = double(base.size());
}
BENCHMARK(BM_WatchOnTheWindowsThread)->Arg(50)->Arg(10'000)->ArgName("entries")->Unit(benchmark::kMillisecond);

void BM_AtomicWrite(benchmark::State& state) {
    const std::string bytes = history_with(50);
    TempDir dir;
    atomic_file::WriteOptions options;
    options.durable = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(atomic_file::write(dir.path / "file", bytes, options).has_value());
}
BENCHMARK(BM_AtomicWrite)->Arg(0)->Arg(1)->ArgName("flush")->Unit(benchmark::kMicrosecond);

void BM_LoadHalfMegabyteDocument(benchmark::State& state) {
    const std::string bytes = history_of_size(reko::k_history_compaction_threshold);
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
    const std::string bytes = history_of_size(reko::k_history_compaction_threshold);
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
    const std::string bytes = history_of_size(reko::k_history_compaction_threshold);
    TempDir dir;
    const fs::path path = dir.path / "owner.automerge";
    if (!atomic_file::write_private(path, bytes)) state.SkipWithError("could not write the history");
    for (auto _ : state) benchmark::DoNotOptimize(reko::HistoryStore::open_at(path).recovery_required());
}
BENCHMARK(BM_OpenHalfMegabyteStore)->Unit(benchmark::kMillisecond);

}  // namespace
