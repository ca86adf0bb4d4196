// A long history builds only the rows around what is shown, yet shows, scrolls and hit-tests
// every row where a column of all of them would have put it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/ui/widget/windowed_list.h"
#include "screens/feed.h"
#include "fixtures.h"

namespace {

using mavo_ui::Rect;
using mavo_ui::widget::windowed_list::WindowedList;
using reko::Catalogue;
using reko::Intent;
using reko::IntentQueue;
using reko::screens::Flex;
using reko::screens::Scrollable;
using reko::testing::make_video;
using reko::testing::Window;
namespace screens = reko::screens;
namespace ui = mavo_ui::widget;
namespace scrollable = mavo_ui::widget::scrollable;

constexpr size_t k_entries = 2000;

std::string entry_id(size_t i) { return fmt::format("v{:05}", i); }

const WindowedList* list_in(const ui::Widget& page) {
    const WindowedList* found = nullptr;
    reko::testing::walk(page, [&](const ui::Widget& w) {
        if (!found) found = dynamic_cast<const WindowedList*>(&w);
    });
    return found;
}

// The open-video labels of the rows that exist as widgets.
std::vector<std::string> built_rows(const ui::Widget& page) {
    std::vector<std::string> rows;
    reko::testing::walk(page, [&](const ui::Widget& w) {
        if (auto node = w.accessibility(); node && node->name && node->name->starts_with("Open video: "))
            rows.push_back(node->name->substr(12));
    });
    return rows;
}

// Where each history row sits in a column of every row (the list as it was before rows were
// built only in view), relative to the column's top.
std::vector<Rect> full_column_rows(const Catalogue& catalogue, const ui::Theme& theme, float width) {
    IntentQueue unused;
    std::optional<screens::ImageStore> images;
    Flex column = Flex::column();
    column.width = screens::FlexSize::Fill{};
    column.gap = theme.cluster_gap;
    for (const std::string& id : catalogue.history)
        column =
            std::move(column).child(screens::video_row(catalogue, theme, unused, images, *catalogue.find_video(id)));
    Flex holder = Flex::column();
    holder.width = screens::FlexSize::Px{width};
    holder = std::move(holder).child(std::move(column));
    Window window(int(width), 400, theme);
    window.layout(holder);
    std::vector<Rect> rows;
    const auto& placed = *holder.children().front();
    for (const auto& row : placed.children()) {
        const Rect b = row->bounds();
        rows.push_back(Rect{b.x0, b.y0 - placed.bounds().y0, b.x1, b.y1 - placed.bounds().y0});
    }
    return rows;
}

struct ShownPage {
    Scrollable page;
    scrollable::OffsetCell offset = std::make_shared<scrollable::ScrollOffset>();
    Window window;

    ShownPage(const Catalogue& catalogue, const ui::Theme& theme, const IntentQueue& intents, int width, int height)
        : page(screens::history(catalogue, theme, intents, std::nullopt)), window(width, height, theme) {
        page = std::move(page).with_persisted_offset(offset);
    }

    // A scroll as the window makes it: the content placed again, solved only when the list
    // asks for it.
    void scroll_to(float y) {
        *offset = scrollable::ScrollOffset{0, y};
        auto& state = window.frame.state();
        state.apply(page);
        if (page.layout_needs_measure()) {
            ASSERT_TRUE(state.compute());
            state.apply(page);
        }
    }

    // What a click at the point opens.
    std::vector<Intent> click_at(IntentQueue& intents, mavo_ui::Point point) {
        window.send(page, ui::PointerMoved{point});
        window.send(page, ui::PointerButton{0, ui::ButtonState::Pressed});
        window.send(page, ui::PointerButton{0, ui::ButtonState::Released});
        return intents.take();
    }
};

enum class Change { None, FilledIn, Removed };
struct Case {
    std::string name;
    int width;
    int height;
    size_t target;
    Change change;
};

// One test per case: each lays out a column of every row to compare with, which is slow
// under the sanitizers, and the cases run side by side.
class LongList : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Rows, LongList,
                         ::testing::Values(Case{"first_row", 1280, 800, 0, Change::None},
                                           Case{"middle", 1280, 800, k_entries / 2, Change::None},
                                           Case{"last", 1280, 800, k_entries - 1, Change::None},
                                           Case{"after_a_filled_in_row", 1280, 800, 700, Change::FilledIn},
                                           Case{"after_removing_a_row", 1280, 800, 700, Change::Removed},
                                           Case{"smallest_window_last", 560, 420, k_entries - 1, Change::None},
                                           Case{"smallest_window_middle", 560, 420, k_entries / 2, Change::None}),
                         [](const ::testing::TestParamInfo<Case>& param_info) { return param_info.param.name; });

TEST_P(LongList, ShowsScrollsAndHitsTheRowsAFullColumnWould) {
    const ui::Theme theme = ui::Theme::dark();
    {
        const Case& c = GetParam();
        Catalogue catalogue;
        for (size_t i = 0; i < k_entries; ++i) {
            catalogue.history.push_back(entry_id(i));
            // One in three with a title long enough to wrap.
            catalogue.videos.push_back(make_video(
                entry_id(i), i % 3 ? fmt::format("Title {}", i)
                                   : fmt::format("A much longer title that wraps onto a second line {}", i)));
        }
        IntentQueue intents;
        std::optional<reko::Video> held;
        if (c.change == Change::FilledIn) {
            held = catalogue.videos[c.target];
            catalogue.videos.erase(catalogue.videos.begin() + std::ptrdiff_t(c.target));
        }

        auto shown = std::make_unique<ShownPage>(catalogue, theme, intents, c.width, c.height);
        shown->window.layout(shown->page);
        const WindowedList* list = list_in(shown->page);
        ASSERT_NE(list, nullptr);
        const double list_top = list->bounds().y0;

        if (c.change == Change::FilledIn) {
            // The worker's answer fills the row in; the page is built anew where it was scrolled.
            shown->scroll_to(float(list_top + 700 * 100));
            catalogue.videos.push_back(*held);
            const float kept = shown->offset->y;
            shown = std::make_unique<ShownPage>(catalogue, theme, intents, c.width, c.height);
            *shown->offset = scrollable::ScrollOffset{0, kept};
            shown->window.layout(shown->page);
        } else if (c.change == Change::Removed) {
            catalogue.history.erase(catalogue.history.begin() + std::ptrdiff_t(c.target));
            shown = std::make_unique<ShownPage>(catalogue, theme, intents, c.width, c.height);
            shown->window.layout(shown->page);
        }
        list = list_in(shown->page);
        ASSERT_NE(list, nullptr);

        const std::vector<Rect> full = full_column_rows(catalogue, theme, float(list->bounds().width()));
        ASSERT_EQ(full.size(), catalogue.history.size());
        EXPECT_NEAR(list->bounds().height(), full.back().y1, 0.5) << "the extent of every row";

        // Bring the target row to the middle of the window and click its centre.
        const Rect target = full[c.target];
        shown->scroll_to(float(list_top + target.center().y - c.height / 2.0));
        const double shift = list->bounds().y0;
        const mavo_ui::Point centre{target.center().x, shift + target.center().y};
        const std::string id = catalogue.history[c.target];
        EXPECT_EQ(shown->click_at(intents, centre), std::vector<Intent>{Intent::OpenVideo{id}});

        const std::vector<std::string> rows = built_rows(shown->page);
        EXPECT_LT(rows.size(), 40u) << "only the rows around the view exist";
        EXPECT_NE(std::find(rows.begin(), rows.end(), catalogue.find_video(id)->title), rows.end());
        for (const auto& row : list->children()) {
            // Each built row sits where the full column put the row of its title.
            const std::string label = row->accessibility()->name->substr(12);
            size_t index = 0;
            while (index < catalogue.history.size() && catalogue.find_video(catalogue.history[index])->title != label)
                ++index;
            ASSERT_LT(index, full.size()) << label;
            EXPECT_NEAR(row->bounds().y0 - shift, full[index].y0, 0.5) << label;
            EXPECT_NEAR(row->bounds().height(), full[index].height(), 0.5) << label;
        }

        // To the end: the last row is the last thing in the page.
        shown->scroll_to(1e9f);
        const Rect last = full.back();
        const double end_shift = list->bounds().y0;
        EXPECT_LE(end_shift + last.y1, c.height);
        EXPECT_GT(end_shift + last.y1, c.height - 80);
        EXPECT_EQ(shown->click_at(intents, {last.center().x, end_shift + last.center().y}),
                  std::vector<Intent>{Intent::OpenVideo{catalogue.history.back()}});
    }
}

}  // namespace
