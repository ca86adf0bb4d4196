/*
 * Checks the scroll benchmark mode piece by piece: how the command line becomes a
 * ScrollBenchConfig, the label and padded sample catalogue each page uses, the median and max
 * statistics, the fixed-column report text, a whole zero-frame run captured through a memory
 * stream, single timed passes with and without the fast path, and that dropped layout caches force
 * the next solve to measure again. The table-driven tests walk a const array of cases under
 * SCOPED_TRACE, so a failure names the input that caused it.
 */
#include "diagnostics/bench_scroll.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample/catalogue.h"

namespace reko::diagnostics {
namespace {

// Runs the whole mode and hands back what it wrote to standard output.
std::string run_mode(const ScrollBenchConfig& config, int& status) {
    // open_memstream hands back a FILE* whose writes grow a malloc'd buffer; buffer and size only
    // hold the written text after a flush or close.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    // Only standard output goes to memory; the mode's error stream stays the process's stderr, so
    // error text is not part of the returned string.
    status = run_bench_scroll(config, out, stderr);
    // The stream must be closed before buffer and size are read, because open_memstream only
    // updates them on flush or close.
    std::fclose(out);
    std::string text(buffer, size);
    // The caller owns the memstream buffer once the stream is closed, so it is freed here after
    // the text has been copied out.
    std::free(buffer);
    return text;
}

TEST(ScrollBenchArgs, FrameCountAndModifiersFromTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool present;
        std::uint64_t frames;
        bool watch;
        bool loaded;
    };
    // No count, or a count that is not a plain non-negative number that fits ("abc", "12x", "-5",
    // twenty nines), falls back to 90 frames. A count may follow as the next argument or after
    // "=". "--bench-scrolling" does not match, and argument 0 is never read as a switch.
    const Case cases[] = {
        {{"reko", "--bench-scroll"}, true, 90, false, false},
        {{"reko", "--bench-scroll", "30"}, true, 30, false, false},
        {{"reko", "--bench-scroll=0"}, true, 0, false, false},
        {{"reko", "--bench-scroll=abc"}, true, 90, false, false},
        {{"reko", "--bench-scroll", "12x"}, true, 90, false, false},
        {{"reko", "--bench-scroll", "-5"}, true, 90, false, false},
        {{"reko", "--bench-scroll", "--watch"}, true, 90, true, false},
        {{"reko", "--loaded", "--bench-scroll", "5", "--watch"}, true, 5, true, true},
        {{"reko", "--bench-scroll", "99999999999999999999"}, true, 90, false, false},
        {{"reko", "--bench-scrolling"}, false, 0, false, false},
        {{"reko", "--watch"}, false, 0, false, false},
        // The program path is not a switch.
        {{"--bench-scroll"}, false, 0, false, false},
        {{}, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto config = parse_bench_scroll_args(c.args);
        ASSERT_EQ(config.has_value(), c.present);
        // Fields are only compared when the switch was found; an absent config has nothing to
        // check.
        if (!config) continue;
        EXPECT_EQ(config->frames, c.frames);
        EXPECT_EQ(config->watch, c.watch);
        EXPECT_EQ(config->loaded, c.loaded);
        // The render size is fixed at 1280x900 whatever the command line says.
        EXPECT_EQ(config->width, 1280u);
        EXPECT_EQ(config->height, 900u);
    }
}

TEST(ScrollBenchLabel, LoadedOnlyCountsOnTheWatchPage) {
    struct Case {
        bool watch;
        bool loaded;
        const char* label;
    };
    // The "[loaded+paused player]" suffix only appears on the watch label; a loaded Home run reads
    // the same as an unloaded one.
    const Case cases[] = {
        {false, false, "80 Home cards"},
        {false, true, "80 Home cards"},
        {true, false, "watch page (player + 60 comments)"},
        {true, true, "watch page (player + 60 comments) [loaded+paused player]"},
    };
    for (const Case& c : cases) {
        ScrollBenchConfig config;
        config.watch = c.watch;
        config.loaded = c.loaded;
        EXPECT_EQ(scroll_bench_label(config), c.label);
    }
}

// Home keeps the 12 samples in order, then appends copies until there are 80. Copy k is samples[k
// % 12] with "_k" added to its id, so index 12 is copy 0 (samples[0] + "_0") and index 79 is copy
// 67, which is samples[67 % 12 = 7] + "_67".
TEST(ScrollBenchCatalogue, HomeIsPaddedWithNumberedCopiesOfTheSamples) {
    const Catalogue samples = sample::catalogue();
    ASSERT_EQ(samples.videos.size(), 12u);
    const Catalogue home = scroll_bench_catalogue(false);
    ASSERT_EQ(home.videos.size(), 80u);
    EXPECT_EQ(home.route.kind, Route::Kind::Home);

    Video first = samples.videos[0];
    first.id += "_0";
    EXPECT_EQ(home.videos[12], first);
    Video last = samples.videos[7];
    last.id += "_67";
    EXPECT_EQ(home.videos[79], last);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(home.videos[i], samples.videos[i]);
}

TEST(ScrollBenchCatalogue, WatchPageCarriesSixtyCommentsCycledUnchanged) {
    const Catalogue samples = sample::catalogue();
    const Catalogue watch = scroll_bench_catalogue(true);
    ASSERT_EQ(watch.route.kind, Route::Kind::Watch);
    // The watch route's argument is a video id that both the padded catalogue and the plain
    // samples can resolve.
    const Video* picked = watch.find_video(watch.route.arg);
    ASSERT_NE(picked, nullptr);
    const Video* original = samples.find_video(watch.route.arg);
    ASSERT_NE(original, nullptr);
    ASSERT_FALSE(original->comments.empty());
    // The first sample video with comments is the one picked.
    for (const Video& video : samples.videos) {
        if (video.id == original->id) break;
        EXPECT_TRUE(video.comments.empty()) << video.id;
    }
    // The picked video's comments are repeated out to exactly 60. With m original comments,
    // comment i is original[i % m]; with m = 7, for example, comment 59 would be original[3].
    ASSERT_EQ(picked->comments.size(), 60u);
    const std::size_t m = original->comments.size();
    for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(picked->comments[i], original->comments[i % m]) << i;
}

TEST(ScrollBenchStats, MedianIsTheUpperMiddleAndEmptyListsGiveZero) {
    struct Case {
        std::vector<Micros> list;
        Micros median;
        Micros max;
    };
    // The median is the element at index size/2 after sorting, which is the upper middle for even
    // sizes. {9,3,1,4} sorts to {1,3,4,9}, and index 2 gives 4. {5,1} gives 5. An empty list gives
    // 0 for both median and max.
    const Case cases[] = {
        {{}, 0, 0}, {{7}, 7, 7}, {{5, 1}, 5, 5}, {{9, 3, 1, 4}, 4, 9}, {{3, 1, 2}, 2, 3}, {{10, 10, 1, 10}, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.list));
        EXPECT_EQ(median_micros(c.list), c.median);
        EXPECT_EQ(max_micros(c.list), c.max);
    }
}

// Frame totals are 1344 and 8570 µs, so the median (upper middle) and max are 8.57ms and the
// average 4957 µs prints as 4.96ms. Each part's med/max still uses its own full list: sync
// {1234,2000,999999} gives 2.00 and 1000.00. A value wider than the six-character column widens
// the line instead of being cut. Labels are padded to 20 characters.
TEST(ScrollBenchReport, LinesKeepTheirColumnsAndTotalOverTheShortestList) {
    // The draw list is one frame short: totals cover two frames only (1234+0+10+100, 2000+1000+20+5550).
    const std::vector<Micros> sync{1234, 2000, 999999};
    const std::vector<Micros> compute{0, 1000, 0};
    const std::vector<Micros> apply{10, 20, 30};
    const std::vector<Micros> draw{100, 5550};
    EXPECT_EQ(
        format_bench_report("FAST (reposition)", sync, compute, apply, draw),
        "  FAST (reposition)    frame(total)  median  8.57ms  avg  4.96ms  max  8.57ms\n"
        "  FAST (reposition)      sync med/max  2.00/1000.00 | compute med/max  0.00/  1.00 | apply med/max  0.02/  "
        "0.03 | draw med/max  5.55/  5.55 ms\n");
    EXPECT_EQ(
        format_bench_report("BASELINE (re-solve)", {}, {}, {}, {}),
        "  BASELINE (re-solve)  frame(total)  median  0.00ms  avg  0.00ms  max  0.00ms\n"
        "  BASELINE (re-solve)    sync med/max  0.00/  0.00 | compute med/max  0.00/  0.00 | apply med/max  0.00/  "
        "0.00 | draw med/max  0.00/  0.00 ms\n");
}

TEST(ScrollBenchMode, NoFramesReportsZerosAndNoFastPath) {
    ScrollBenchConfig config;
    config.frames = 0;
    int status = -1;
    const std::string out = run_mode(config, status);
    EXPECT_EQ(status, 0);
    const std::string zeros =
        " frame(total)  median  0.00ms  avg  0.00ms  max  0.00ms\n"
        "  {}   sync med/max  0.00/  0.00 | compute med/max  0.00/  0.00 | apply med/max  0.00/  0.00 | draw med/max  "
        "0.00/  0.00 ms\n";
    // The expected report is rebuilt per label: the label is padded to 20 characters, prefixed to
    // the first line, and swapped in for the "{}" marker that starts the second line.
    auto report = [&](std::string label) {
        label.resize(20, ' ');
        std::string lines = "  " + label + zeros;
        lines.replace(lines.find("{}"), 2, label);
        return lines;
    };
    // With zero frames the mode still exits 0 and prints both reports in zeros, but it says the
    // fast path was not taken, because no frame showed it.
    EXPECT_EQ(out, "reko scroll bench: 80 Home cards, 1280x900, 0 scroll frames\n\n" + report("BASELINE (re-solve)") +
                       report("FAST (reposition)") +
                       "\n  scroll frames took the reposition-only fast path: NO — investigate\n"
                       "  FAST-path median frame (incl. sync): 0.00ms  (sync med 0.00ms)\n");
}

TEST(ScrollBenchPass, OnlyTheFastPassSkipsTheSolveForAScroll) {
    struct Case {
        bool watch;
        bool loaded;
    };
    const Case cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "watch=" << c.watch << " loaded=" << c.loaded);
        ScrollBenchConfig config;
        config.watch = c.watch;
        config.loaded = c.loaded;
        config.frames = 4;

        // False asks for the fast pass. Each of the four frames yields one sample in every timing
        // list, so all four lists have equal length.
        auto fast = bench_scroll_pass(config, false);
        ASSERT_TRUE(fast) << fast.error();
        ASSERT_EQ(fast->sync.size(), 4u);
        ASSERT_EQ(fast->compute.size(), 4u);
        ASSERT_EQ(fast->apply.size(), 4u);
        ASSERT_EQ(fast->draw.size(), 4u);
        // A wheel scroll only moves content: nothing needs re-measuring, so no frame solves. The
        // watch page's comments are built as they come into view, and a frame solves once more
        // when those turned out taller or shorter than the list had counted them.
        EXPECT_TRUE(fast->fast_path_available);
        // On the watch page only the first frame is sure to skip the solve, since later frames may
        // re-solve when newly built comments change the list's height.
        if (c.watch)
            EXPECT_EQ(fast->compute.front(), 0);
        else
            EXPECT_EQ(fast->compute, std::vector<Micros>(4, 0));

        // True runs the baseline pass. It still reports the fast path as available, and its
        // compute list only has to be four samples long.
        auto baseline = bench_scroll_pass(config, true);
        ASSERT_TRUE(baseline) << baseline.error();
        EXPECT_TRUE(baseline->fast_path_available);
        EXPECT_EQ(baseline->compute.size(), 4u);
    }
}

TEST(ScrollBenchPass, DroppedCachesMakeTheNextSolveMeasureAgain) {
    // The baseline's solve must do the work: an unchanged tree is otherwise answered from the
    // engine's caches without measuring a thing.
    namespace layout = mavo_ui::layout;
    // Root holds leaf 0 and an inner node with leaves 1 and 2. Every leaf measures through the
    // same counting closure at a fixed 40x20, so `measured` totals the measure calls across the
    // tree.
    layout::LayoutTree tree;
    int measured = 0;
    const auto counting = [&](layout::Size<std::optional<float>>, layout::Size<layout::AvailableSpace>) {
        ++measured;
        return layout::Size<float>{40, 20};
    };
    std::vector<layout::NodeId> leaves;
    for (int i = 0; i < 3; ++i) {
        leaves.push_back(tree.new_leaf({}));
        ASSERT_TRUE(tree.set_measure(leaves.back(), counting));
    }
    // The subspan puts leaves 1 and 2 one level down, so the final check also shows the cache drop
    // reaches nested nodes, not only the root's children.
    auto inner = tree.new_with_children({}, std::span(leaves).subspan(1));
    ASSERT_TRUE(inner);
    const std::vector<layout::NodeId> top = {leaves[0], *inner};
    auto root = tree.new_with_children({}, top);
    ASSERT_TRUE(root);
    const layout::Size<layout::AvailableSpace> room{layout::AvailableSpace::definite(300),
                                                    layout::AvailableSpace::definite(300)};

    ASSERT_TRUE(tree.compute_layout(*root, room));
    ASSERT_GT(measured, 0);
    // The counter is reset so the second solve's count stands on its own and can be required to be
    // zero.
    measured = 0;
    ASSERT_TRUE(tree.compute_layout(*root, room));
    ASSERT_EQ(measured, 0) << "an unchanged tree is answered from the caches";

    // After the caches are dropped from the root down, the same unchanged tree must be measured
    // again: at least once per leaf, three in all.
    drop_layout_caches(tree, *root);
    ASSERT_TRUE(tree.compute_layout(*root, room));
    EXPECT_GE(measured, 3) << "every leaf is measured again";
}

}  // namespace
}  // namespace reko::diagnostics
