// One keystroke in each of the two searches over a large catalogue: the window's global search
// (the search catalogue over 10,000 entries) and the action palette's matching over a model of
// 10,000 videos, for a prefix that matches much, a word that matches little and a miss.

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>

#include <fmt/format.h>

#include "platform/ui/search_catalog.h"
#include "screens/palette.h"

namespace {

using mavo_ui::search::provider::SearchCatalog;
using mavo_ui::search::provider::SearchResult;

// The model and the search catalogue both hold this many videos, one catalogue entry per video.
constexpr size_t k_entries = 10'000;
constexpr std::array<const char*, 24> k_words = {
    "lofi",  "beats",  "study",    "jazz",   "piano",   "rain",     "night",  "drive",
    "rust",  "kernel", "compiler", "garden", "cooking", "pasta",    "space",  "orbit",
    "synth", "guitar", "review",   "travel", "tokyo",   "mountain", "coffee", "podcast",
};
constexpr std::array<const char*, 6> k_creators = {"Quiet Loops",   "Bare Metal Notes", "Small Big Questions",
                                                   "Kitchen Table", "Waveform Essays",  "Far Trails"};
// Each benchmark's argument, 0 to 3 from DenseRange, picks one of these queries; no word in
// k_words or k_creators contains "xylophone".
const std::array<std::string, 4> k_queries = {"l", "lofi", "mountain coffee", "xylophone"};

// Gives five random words, each followed by a space, with the first capitalised, then "#" and the
// index, so every title is distinct.
std::string title(std::mt19937& rng, size_t i) {
    std::string out;
    for (int w = 0; w < 5; ++w) {
        std::string word = k_words[rng() % k_words.size()];
        // Capitalising by offset works only because every entry in k_words is lowercase ASCII.
        if (w == 0) word[0] = char(word[0] - 'a' + 'A');
        out += word + ' ';
    }
    return out + fmt::format("#{}", i);
}

reko::Catalogue model() {
    // The fixed seed makes every run and every benchmark see the same 10,000 videos.
    std::mt19937 rng(7);
    reko::Catalogue c;
    c.videos.reserve(k_entries);
    for (size_t i = 0; i < k_entries; ++i) {
        reko::Video v;
        // Zero-padded to five digits, so video 42 gets "vid00042".
        v.id = fmt::format("vid{:05}", i);
        v.title = title(rng, i);
        // The draws interleave: five for the title, then the creator, then the duration, so
        // reordering these lines changes all later videos.
        v.channel_name = k_creators[rng() % k_creators.size()];
        v.category = "Entertainment";
        v.duration = uint32_t(rng() % 4000);
        c.videos.push_back(std::move(v));
    }
    return c;
}

SearchCatalog catalog(const reko::Catalogue& model) {
    SearchCatalog out("Bench");
    for (const reko::Video& v : model.videos) {
        std::string text = v.title;
        // NUL bytes separate title, channel name and id in the indexed text.
        text.append(1, '\0').append(v.channel_name).append(1, '\0').append(v.id);
        out.insert(SearchResult(v.id, "Videos", v.title, v.channel_name, mavo_ui::icon::Glyph::Play), text);
    }
    return out;
}

void GlobalSearchKeystroke(benchmark::State& state) {
    // Static, so the catalogue is built once, on the first call, and that build is never timed.
    static const SearchCatalog index = catalog(model());
    const std::string& query = k_queries[size_t(state.range(0))];
    size_t matched = 0;
    for (auto _ : state) {
        auto page = index.query_page(query, 0, 256, 256);
        // Kept from the last iteration only for the label.
        matched = page.matched;
        benchmark::DoNotOptimize(page);
    }
    state.SetLabel(fmt::format("\"{}\", {} matched", query, matched));
}
BENCHMARK(GlobalSearchKeystroke)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void PaletteKeystroke(benchmark::State& state) {
    static const reko::Catalogue videos = model();
    const std::string& query = k_queries[size_t(state.range(0))];
    size_t entries = 0;
    for (auto _ : state) {
        auto found = reko::screens::palette_results(videos, query);
        entries = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(fmt::format("\"{}\", {} entries", query, entries));
}
BENCHMARK(PaletteKeystroke)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The whole overlay as a keystroke rebuilds it.
void PaletteOverlayBuild(benchmark::State& state) {
    // Not const, because each argument overwrites palette_text on the one shared model before the
    // overlay is built.
    static reko::Catalogue videos = model();
    videos.palette_open = true;
    videos.palette_text = k_queries[size_t(state.range(0))];
    const mavo_ui::theme::Theme theme = mavo_ui::theme::Theme::dark();
    const reko::IntentQueue intents;
    const auto cell = mavo_ui::widget::local_state::create(videos.palette_text);
    for (auto _ : state) {
        auto overlay = reko::screens::action_palette(videos, theme, intents, cell);
        benchmark::DoNotOptimize(overlay);
    }
    state.SetLabel(fmt::format("\"{}\"", videos.palette_text));
}
BENCHMARK(PaletteOverlayBuild)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
