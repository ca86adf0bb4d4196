// A windowed list built anew takes the lines its earlier self built: a line whose key is unchanged
// is the same widget again, wherever its item now is; only the others are built, and the list
// shows every item in its place.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/widget/scrollable.h"
#include "platform/ui/widget/windowed_list.h"
#include "tests/support/ui/frame_fixture.h"
#include "tests/support/ui/probe_widget.h"

namespace mavo_ui::widget::testing {
namespace {

using scrollable::Scrollable;
using scrollable::ScrollSettings;
using windowed_list::WindowedList;

// Far more items than the view can show, so only a window of them gets lines; the test expects
// between 6 and 39.
constexpr size_t k_items = 200;

struct ReuseFixture : FrameFixture {
    std::vector<std::string> items;
    WindowedList* list = nullptr;

    ReuseFixture() {
        for (size_t i = 0; i < k_items; ++i) items.push_back("item " + std::to_string(i));
    }

    // Each line is a clean, fixed 100 by 20 Probe whose tooltip holds its item's text, which
    // shown() reads back. A keyed list keys each line by that same text.
    std::unique_ptr<Scrollable> make_view(bool keyed = true) {
        WindowedList made(items.size(), [this](size_t first, size_t) -> std::unique_ptr<Widget> {
            auto line = std::make_unique<Probe>(items[first]);
            line->tooltip_text = items[first];
            line->width = 100;
            line->height = 20;
            line->layout_dirty = false;
            line->redraw = false;
            return line;
        });
        made = std::move(made).with_gap(4).with_id("list");
        if (keyed) made = std::move(made).with_line_key([this](size_t first, size_t) { return items[first]; });
        auto owned = std::make_unique<WindowedList>(std::move(made));
        // list points into the view returned here. Each call repoints it, so after the second
        // make_view it names the fresh list.
        list = owned.get();
        ScrollSettings settings;
        settings.vertical.line_length = 100;
        return std::make_unique<Scrollable>(Scrollable::with_child(std::move(owned), settings));
    }

    // What the built lines show, from the first down.
    std::vector<std::string> shown() const {
        std::vector<std::string> texts;
        for (const auto& row : list->children()) texts.emplace_back(row->tooltip().value_or(""));
        return texts;
    }
    std::vector<std::string> expected() const {
        // built_items is the half-open range of item indices that have lines, so this gives the
        // texts the built lines should show, in order.
        const auto [first, end] = list->built_items();
        return {items.begin() + std::ptrdiff_t(first), items.begin() + std::ptrdiff_t(end)};
    }
};

struct Case {
    const char* name;
    std::function<void(ReuseFixture&)> change;
    bool keyed;
    // How many lines the new list builds: a number, or every line it shows.
    std::optional<size_t> built;
};

TEST(WindowedListReuse, BuildsOnlyTheLinesWhoseKeyChanged) {
    // Inserting at the top shifts every index by one, yet only "newest" is built because the other
    // keys still match. Erasing item 3 pulls one new item in at the end of the range. A new theme,
    // a new width or a list without keys rebuilds every line shown.
    const std::vector<Case> cases = {
        {"nothing changed", [](ReuseFixture&) {}, true, 0},
        {"one item changed", [](ReuseFixture& f) { f.items[2] = "item 2, filled in"; }, true, 1},
        {"an item inserted at the top", [](ReuseFixture& f) { f.items.insert(f.items.begin(), "newest"); }, true, 1},
        {"an item in view removed, the next one coming into range",
         [](ReuseFixture& f) { f.items.erase(f.items.begin() + 3); }, true, 1},
        {"an item far below removed", [](ReuseFixture& f) { f.items.pop_back(); }, true, 0},
        {"another theme", [](ReuseFixture& f) { f.theme = Theme::light(); }, true, std::nullopt},
        {"another width", [](ReuseFixture& f) { f.state.set_viewport(300, 300); }, true, std::nullopt},
        {"a list without keys", [](ReuseFixture&) {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty TestBody lets a fresh fixture be built for each case, so no state is shared
        // between cases.
        struct Run : ReuseFixture {
            void TestBody() override {}
        } f;
        auto earlier = f.make_view(c.keyed);
        f.frame(*earlier);
        const std::vector<std::string> before = f.shown();
        ASSERT_GT(before.size(), 5u);
        ASSERT_LT(before.size(), 40u);

        c.change(f);
        auto fresh = f.make_view(c.keyed);
        // Lines are carried over before the fresh view's first frame, so lines_built afterwards
        // counts only what that frame had to build.
        windowed_list::carry_lines(*earlier, *fresh);
        f.frame(*fresh);

        EXPECT_EQ(f.list->lines_built(), c.built.value_or(f.list->children().size()));
        EXPECT_EQ(f.shown(), f.expected());
        // With a gap of 4, each line must end strictly above the next one's top: no line overlaps
        // another or is out of order.
        for (size_t i = 1; i < f.list->children().size(); ++i)
            EXPECT_LT(f.list->children()[i - 1]->bounds().y1, f.list->children()[i]->bounds().y0) << i;
    }
}

}  // namespace
}  // namespace mavo_ui::widget::testing
