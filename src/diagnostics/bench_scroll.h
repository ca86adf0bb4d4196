#pragma once
// The scroll benchmark: one scroll frame of the application timed stage by stage, without a
// window, on the built-in sample catalogue. The same scroll runs twice, once solving the layout
// every frame and once letting the application skip the solve when a scroll only moves content,
// so a regression of the reposition-only path shows up as numbers.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "platform/base/result.h"
#include "platform/ui/layout/layout_tree.h"

namespace reko::diagnostics {

// Whole microseconds; 64 bits outlast any run of the benchmark by far.
using Micros = std::uint64_t;

inline constexpr std::uint64_t k_default_scroll_frames = 90;
inline constexpr std::size_t k_home_cards = 80;
inline constexpr std::size_t k_watch_comments = 60;

struct ScrollBenchConfig {
    bool watch = false;
    std::uint32_t width = 1280;
    std::uint32_t height = 900;
    bool loaded = false;
    std::uint64_t frames = k_default_scroll_frames;

    bool operator==(const ScrollBenchConfig&) const = default;
};

// One pass: per-frame durations in frame order, and whether any frame found nothing to
// re-measure (the reposition-only path was open).
struct ScrollBenchTimings {
    std::vector<Micros> sync;
    std::vector<Micros> compute;
    std::vector<Micros> apply;
    std::vector<Micros> draw;
    bool fast_path_available = false;
};

// The benchmark's switch as the command line gives it (the program path first), or none when
// the switch is absent.
std::optional<ScrollBenchConfig> parse_bench_scroll_args(std::span<const std::string> args);

// What the benchmark scrolls: Home padded to 80 cards, or the watch page of the first video
// with comments, padded to 60 comments.
Catalogue scroll_bench_catalogue(bool watch);
std::string scroll_bench_label(const ScrollBenchConfig& config);

// With force, every frame solves the whole layout afresh (drop_layout_caches first).
mavo::Result<ScrollBenchTimings> bench_scroll_pass(const ScrollBenchConfig& config, bool force);

// Makes the next solve of the tree start from nothing: every leaf below the node is marked
// changed, which drops the cached answers of the whole subtree and of its ancestors.
void drop_layout_caches(mavo_ui::layout::LayoutTree& tree, mavo_ui::layout::NodeId node);

// The upper median for even lengths; 0 for none.
Micros median_micros(std::span<const Micros> list);
Micros max_micros(std::span<const Micros> list);

std::string format_bench_report(std::string_view label, std::span<const Micros> sync, std::span<const Micros> compute,
                                std::span<const Micros> apply, std::span<const Micros> draw);
void print_bench_report(std::string_view label, std::span<const Micros> sync, std::span<const Micros> compute,
                        std::span<const Micros> apply, std::span<const Micros> draw);

// Both passes and the summary, results to out and a failure line to err; the exit status.
int run_bench_scroll(const ScrollBenchConfig& config, std::FILE* out, std::FILE* err);

}  // namespace reko::diagnostics
