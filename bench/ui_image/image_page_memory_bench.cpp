// Resident memory of a page of oversized pictures: 30 thumbnails whose files are 4096 × 4096,
// each drawn in a 320 × 180 box, loaded through the image store until it is idle. The counters
// are the process's resident memory before loading (the files included) and its resident and peak
// resident memory afterwards, in MB; the time is that of loading the whole page. Run one
// benchmark per process (--benchmark_filter) for a peak of that page alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "platform/ui/image_store/image_store.h"
#include "tests/support/image_bytes.h"

namespace {

using mavo_ui::image_store::ImageStore;

constexpr int k_side = 4096;
constexpr int k_thumbnails = 30;

// A field from /proc/self/status, in MB.
double status_mb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0;
}

// Gradients rather than one colour, so the decoder has real work to do.
std::vector<uint8_t> gradient_rgba(int width, int height) {
    const auto w = size_t(width), h = size_t(height);
    std::vector<uint8_t> px(w * h * 4);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(y * w + x) * 4];
            p[0] = uint8_t(x / 16);
            p[1] = uint8_t(y / 16);
            p[2] = uint8_t((x + y) / 32);
            p[3] = 255;
        }
    }
    return px;
}

// The peak so far is forgotten, so that making the files does not count.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Thumbnail i is file i modulo the number of files, so a page can mix formats.
void run_page(benchmark::State& state, const std::vector<std::vector<uint8_t>>& files) {
    const auto shared = std::make_shared<const std::vector<std::vector<uint8_t>>>(files);
    reset_peak();
    state.counters["start_rss_mb"] = status_mb("VmRSS");
    for (auto _ : state) {
        ImageStore store([shared](const std::string& address) {
            const size_t index = std::stoul(address.substr(address.rfind('/') + 1));
            return std::optional<std::vector<uint8_t>>((*shared)[index % shared->size()]);
        });
        for (int i = 0; i < k_thumbnails; ++i) (void)store.get(fmt::format("https://images.test/{}", i), 320, 180);
        if (!store.block_until_idle(std::chrono::seconds(120))) state.SkipWithError("the page did not finish loading");
        state.counters["cached_mb"] = double(store.cached_bytes()) / (1024.0 * 1024.0);
        state.counters["rss_mb"] = status_mb("VmRSS");
    }
    state.counters["peak_rss_mb"] = status_mb("VmHWM");
}

std::vector<uint8_t> oversized_jpeg() {
    return reko::test_support::encode_jpeg(k_side, k_side, gradient_rgba(k_side, k_side), 85);
}
std::vector<uint8_t> oversized_png(bool interlaced) {
    return reko::test_support::encode_png_as(k_side, k_side, gradient_rgba(k_side, k_side),
                                             reko::test_support::PngForm::Rgba, interlaced);
}

void BM_PageOfOversizedJpegs(benchmark::State& state) { run_page(state, {oversized_jpeg()}); }
BENCHMARK(BM_PageOfOversizedJpegs)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PageOfOversizedPngs(benchmark::State& state) { run_page(state, {oversized_png(false)}); }
BENCHMARK(BM_PageOfOversizedPngs)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PageOfOversizedInterlacedPngs(benchmark::State& state) { run_page(state, {oversized_png(true)}); }
BENCHMARK(BM_PageOfOversizedInterlacedPngs)->Unit(benchmark::kMillisecond)->Iterations(1);

// PNGs and JPEGs taking turns down the page.
void BM_PageOfOversizedPngsAndJpegs(benchmark::State& state) {
    run_page(state, {oversized_png(false), oversized_jpeg()});
}
BENCHMARK(BM_PageOfOversizedPngsAndJpegs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
