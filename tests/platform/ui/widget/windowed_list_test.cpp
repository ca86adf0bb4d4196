// A windowed list inside a scroll view builds, places and hands events to the lines around what
// is shown only, and its height is every line's as if all were built.

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/doc/document.h"
#include "platform/ui/widget/scrollable.h"
#include "platform/ui/widget/windowed_list.h"
#include "tests/support/ui/frame_fixture.h"
#include "tests/support/ui/probe_widget.h"

namespace mavo_ui::widget::testing {
namespace {

using scrollable::Scrollable;
using scrollable::ScrollSettings;
using windowed_list::WindowedList;

constexpr size_t k_lines = 10'000;
constexpr float k_line = 20;
constexpr float k_gap = 4;
// One line taller than the others, and one whose height depends on nothing but its index.
constexpr size_t k_tall = 3;
constexpr float k_tall_height = 50;

float height_of(size_t line) { return line == k_tall ? k_tall_height : k_line; }

struct ListFixture : FrameFixture {
    EventLog log = new_log();
    std::set<size_t> ever_built;
    WindowedList* list = nullptr;

    std::unique_ptr<Scrollable> make_view(size_t lines = k_lines, float (*height_of_line)(size_t) = height_of) {
        auto made = std::make_unique<WindowedList>(
            WindowedList(lines, [this, height_of_line](size_t first, size_t count) -> std::unique_ptr<Widget> {
                EXPECT_EQ(count, 1u);
                ever_built.insert(first);
                auto line = std::make_unique<Probe>("line " + std::to_string(first), log);
                line->width = 100;
                line->height = height_of_line(first);
                line->layout_dirty = false;
                line->redraw = false;
                return line;
            }).with_gap(k_gap));
        list = made.get();
        ScrollSettings settings;
        settings.vertical.line_length = 100;
        return std::make_unique<Scrollable>(Scrollable::with_child(std::move(made), settings));
    }

    // A frame as the window runs it: solved again only when something asks for it.
    void next_frame(Widget& root) {
        if (root.layout_needs_measure()) {
            ASSERT_TRUE(state.compute());
        }
        state.apply(root);
    }
};

double full_height(size_t lines) {
    return double(lines) * k_line + double(lines - 1) * k_gap + (lines > k_tall ? k_tall_height - k_line : 0);
}

TEST_F(ListFixture, BuildsOnlyTheLinesAroundTheView) {
    auto view = make_view();
    frame(*view);
    next_frame(*view);
    EXPECT_DOUBLE_EQ(list->bounds().height(), full_height(k_lines)) << "the tall line is counted as it is";
    EXPECT_LT(list->children().size(), 40u);
    EXPECT_LT(ever_built.size(), 40u);
    EXPECT_EQ(*ever_built.begin(), 0u);

    // Lines sit one below the other: the tall one pushes the next down by its extra height.
    const Rect tall = list->children()[k_tall]->bounds();
    const Rect after = list->children()[k_tall + 1]->bounds();
    EXPECT_DOUBLE_EQ(tall.height(), k_tall_height);
    EXPECT_DOUBLE_EQ(after.y0, tall.y1 + k_gap);
}

TEST_F(ListFixture, ScrollingBuildsWhatComesIntoViewAndDropsWhatLeaves) {
    auto view = make_view();
    frame(*view);
    next_frame(*view);
    for (int i = 0; i < 30; ++i) {
        send(*view, PointerMoved{{50, 150}});
        send(*view, Wheel{0, -1});
        next_frame(*view);
    }
    // 3,000 px down: the lines at the top are gone; what exists is the view and a margin of
    // half a view at most above and below it.
    const auto [first, end] = list->built_items();
    EXPECT_GT(first, 100u);
    EXPECT_LE(end - first, size_t(2 * 300 / (k_line + k_gap)) + 2);
    EXPECT_LT(ever_built.size(), 200u);

    // The pointer reaches the lines that exist, and the one under it is the one shown there.
    log->clear();
    send(*view, PointerMoved{{50, 150}});
    EXPECT_EQ(log->size(), list->children().size());
    // 3,000 px scrolled and 150 down the view: line 130 starts there (130 lines of 24 and the
    // tall one's extra 30 above it).
    const auto shown = std::find_if(list->children().begin(), list->children().end(), [](const auto& row) {
        return row->bounds().contains({50, 150});
    });
    ASSERT_NE(shown, list->children().end());
    EXPECT_DOUBLE_EQ((*shown)->bounds().y0 - list->bounds().y0, 130 * (k_line + k_gap) + 30);
}

TEST_F(ListFixture, LinesAScrollBuildsAreSyncedByTheNextFrame) {
    auto view = make_view();
    frame(*view);
    next_frame(*view);
    mavo::doc::Document document;
    view->sync(document, {});
    view->mark_drawn();
    EXPECT_FALSE(view->needs_redraw());
    send(*view, PointerMoved{{50, 150}});
    send(*view, Wheel{0, -5});
    next_frame(*view);
    view->mark_drawn();
    EXPECT_TRUE(view->needs_redraw()) << "new lines wait for a sync";
    view->sync(document, {});
    EXPECT_FALSE(view->needs_redraw());
}

TEST_F(ListFixture, ScrollsToTheLastLine) {
    auto view = make_view();
    frame(*view);
    next_frame(*view);
    for (int i = 0; i < 3000 && view->offset().y < float(full_height(k_lines) - 300); ++i) {
        send(*view, Wheel{0, -10});
        next_frame(*view);
    }
    EXPECT_FLOAT_EQ(view->offset().y, float(full_height(k_lines) - 300));
    const auto [first, end] = list->built_items();
    EXPECT_EQ(end, k_lines);
    EXPECT_DOUBLE_EQ(list->children().back()->bounds().y1, 300);
}

// Lines shorter and taller than the first, met while scrolling down: each is placed below every
// line above it as measured so far, and once all were seen the list is as high as they are.
TEST_F(ListFixture, LinesOfManyHeightsArePlacedBelowWhatWasMeasuredAboveThem) {
    constexpr size_t lines = 400;
    const auto mixed = [](size_t line) -> float {
        if (line % 7 == 2) return 8;
        if (line % 5 == 0 && line > 0) return 44;
        return k_line;
    };
    std::vector<double> top(lines + 1, 0);
    for (size_t line = 0; line < lines; ++line) top[line + 1] = top[line] + mixed(line) + k_gap;
    const double whole = top[lines] - k_gap;

    auto view = make_view(lines, +mixed);
    frame(*view);
    next_frame(*view);
    size_t seen_to = 0;
    for (int step = 0; step < 500 && seen_to < lines; ++step) {
        send(*view, PointerMoved{{50, 150}});
        send(*view, Wheel{0, -1});
        next_frame(*view);
        const auto [first, end] = list->built_items();
        // Every line from the top to the last one built has been measured: the built ones sit
        // exactly where the measured heights put them.
        for (size_t at = 0; at < list->children().size(); ++at)
            ASSERT_DOUBLE_EQ(list->children()[at]->bounds().y0 - list->bounds().y0, top[first + at])
                << "line " << first + at << " at step " << step;
        seen_to = end;
    }
    ASSERT_EQ(seen_to, lines);
    EXPECT_DOUBLE_EQ(list->bounds().height(), whole);
}

TEST_F(ListFixture, AnEmptyListHasNoHeightAndNoLines) {
    auto view = make_view(0);
    frame(*view);
    EXPECT_EQ(list->bounds().height(), 0);
    EXPECT_TRUE(list->children().empty());
    EXPECT_TRUE(ever_built.empty());
}

}  // namespace
}  // namespace mavo_ui::widget::testing
