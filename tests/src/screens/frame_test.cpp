/*
 * Tests the window chrome built by the screens layer: the top bar, the nav rail, the page header,
 * the buttons, and the `initials` and `contrast_foreground` helpers. Each fixture test builds a
 * widget tree from the sample catalogue. Some lay it out in a harness `Window`, then click or
 * type. Checks read either the fixture's `IntentQueue` or the search `LocalState` cell. The queue
 * outlives loop iterations, so every click is followed by `take()`, which drains the queue before
 * the next case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/widget/text_input.h"
#include "sample/catalogue.h"
#include "screens/frame.h"
#include "tests/support/ui/screen_harness.h"

namespace {

using reko::Catalogue;
using reko::Intent;
using reko::IntentQueue;
using reko::Route;
using reko::SourceStatus;
using reko::screens::Flex;
using reko::testing::find_by_id;
using reko::testing::find_id_as;
using reko::testing::find_text;
using reko::testing::Window;
namespace screens = reko::screens;
namespace ui = mavo_ui::widget;

struct FrameFixture : ::testing::Test {
    ui::Theme theme = ui::Theme::dark();
    IntentQueue intents;
    ui::LocalState search = ui::local_state::create("");
    Catalogue catalogue = reko::sample::catalogue();

    // Wraps `top_bar` with the fixture's catalogue, theme, queue and search cell; only the back
    // flag and compact mode vary.
    Flex bar(bool can_go_back, bool compact) {
        return screens::top_bar(catalogue, theme, intents, can_go_back, search, compact);
    }
};

TEST_F(FrameFixture, BackButtonOnlyWithNavigationHistory) {
    // Without history no back button may exist, and the click checks are skipped for that case.
    for (bool can_go_back : {false, true}) {
        Flex root = bar(can_go_back, false);
        Window window(1280, 800, theme);
        window.layout(root);
        const ui::Widget* back = find_by_id(root, "back_btn");
        ASSERT_EQ(back != nullptr, can_go_back);
        if (!back) continue;
        EXPECT_TRUE(window.click(root, *back));
        // One click must push exactly one `GoBack`; `take()` also empties the queue.
        EXPECT_EQ(intents.take(), std::vector<Intent>{Intent::GoBack{}});
        EXPECT_EQ(back->tooltip(), "Go back");
    }
}

TEST_F(FrameFixture, CompactBarSwapsTheSearchFieldForThePaletteButton) {
    // An unavailable source would show the Offline pill in the full bar, so compact mode is shown
    // to drop the pill as well.
    catalogue.source = SourceStatus{"offline — network unavailable", false};
    struct Case {
        bool compact;
        bool field;
        bool pill;
    };
    // Each case gives compact mode, whether the search field is expected, and whether the pill is.
    // The palette button is expected exactly when the field is not.
    for (const Case& c : std::vector<Case>{{false, true, true}, {true, false, false}}) {
        Flex root = bar(false, c.compact);
        EXPECT_EQ(find_by_id(root, "search_input") != nullptr, c.field);
        EXPECT_EQ(find_by_id(root, "compact_search") != nullptr, !c.field);
        EXPECT_EQ(find_text(root, "Offline") != nullptr, c.pill);
        if (!c.compact) continue;
        // A narrow window at 1.5× text checks that the compact palette button still lays out and
        // takes a click under large text.
        Window window(480, 800, theme.with_text_scale(1.5f));
        window.layout(root);
        EXPECT_TRUE(window.click(root, *find_by_id(root, "compact_search")));
        EXPECT_EQ(intents.take(), std::vector<Intent>{Intent::OpenPalette{}});
    }
}

TEST_F(FrameFixture, ConnectionPillFollowsTheBackend) {
    struct Case {
        SourceStatus source;
        std::optional<std::string> pill;
        // Home saying why the catalogue could not be read.
        std::optional<std::string> home_error = std::nullopt;
    };
    const std::string unreadable = "The live catalogue could not be read: yt-dlp JSON parse: unexpected end of input";
    // An available source shows no pill whatever its label. An unavailable one shows "Connecting…"
    // for a connecting label and "Offline" otherwise. With `home_error` set, the offline label
    // expects no pill, while the connecting label still expects one.
    const std::vector<Case> cases = {
        {{"live (site)", true}, std::nullopt},
        {{"connecting…", true}, std::nullopt},
        {{"offline — network unavailable", false}, "Offline"},
        {{"connecting…", false}, "Connecting…"},
        {{"sample data", false}, "Offline"},
        {{"offline — no live data", false}, std::nullopt, unreadable},
        {{"connecting…", false}, "Connecting…", unreadable},
    };
    for (const Case& c : cases) {
        catalogue.source = c.source;
        catalogue.home_error = c.home_error;
        Flex root = bar(false, false);
        const bool offline = find_text(root, "Offline") != nullptr;
        const bool connecting = find_text(root, "Connecting…") != nullptr;
        // Comparing the optional with a string is false for nullopt, so a case without a pill
        // expects neither text.
        EXPECT_EQ(offline, c.pill == "Offline") << c.source.label;
        EXPECT_EQ(connecting, c.pill == "Connecting…") << c.source.label;
    }
}

TEST_F(FrameFixture, SearchFieldEditsTheSharedCell) {
    Flex root = bar(false, false);
    const auto* field = find_id_as<ui::text_input::TextInput>(root, "search_input");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholder, "Search");
    EXPECT_EQ(field->kind, ui::text_input::InputKind::Search);

    Window window(1280, 800, theme);
    window.layout(root);
    window.click(root, *field);
    // The click focuses the field first. Each key is then appended to the cell the fixture owns,
    // so reading `search` sees "jz".
    window.send(root, ui::KeyEvent{std::string("j")});
    window.send(root, ui::KeyEvent{std::string("z")});
    EXPECT_EQ(ui::local_state::get(*search), "jz");
}

TEST_F(FrameFixture, SearchFieldStopsAtTheQueryCap) {
    (void)ui::local_state::publish(*search, std::string(screens::k_search_query_max_bytes - 1, 'a'));
    Flex root = bar(false, false);
    const auto* field = find_id_as<ui::text_input::TextInput>(root, "search_input");
    ASSERT_NE(field, nullptr);
    Window window(1280, 800, theme);
    window.layout(root);
    window.click(root, *field);
    window.send(root, ui::KeyEvent{std::string("\u00E9")});  // two bytes: one too many
    EXPECT_EQ(ui::local_state::get(*search).size(), screens::k_search_query_max_bytes - 1);
    window.send(root, ui::KeyEvent{std::string("b")});
    EXPECT_EQ(ui::local_state::get(*search).size(), screens::k_search_query_max_bytes);
    EXPECT_TRUE(ui::local_state::get(*search).ends_with("ab"));
}

// 86 is collapsed and 86.5 is expanded, so the rail expands only for widths strictly above 86.
TEST_F(FrameFixture, RailCollapsesAtExactly86) {
    struct Case {
        float width;
        bool expanded;
    };
    for (const Case& c : std::vector<Case>{{86, false}, {86.5f, true}}) {
        Flex rail = screens::nav_rail(catalogue, theme, c.width);
        EXPECT_EQ(find_text(rail, "Reko") != nullptr, c.expanded) << c.width;
        const auto* home = find_id_as<Flex>(rail, "nav_home");
        ASSERT_NE(home, nullptr);
        // Expanded items use direction 0 and 14-point labels; collapsed items use direction 1 and
        // 11-point labels.
        EXPECT_EQ(home->direction, c.expanded ? 0 : 1) << c.width;
        const auto* label = find_text(*home, "Home");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->style.size, c.expanded ? 14 : 11) << c.width;
    }
}

TEST_F(FrameFixture, RailSelectsTheRoutesItem) {
    struct Case {
        Route route;
        std::optional<std::string> selected;
    };
    // Only the six top-level routes select a rail item. Watch, channel, playlist and search routes
    // select none.
    const std::vector<Case> cases = {
        {Route::home(), "nav_home"},
        {Route::trending(), "nav_trending"},
        {Route::subscriptions(), "nav_subs"},
        {Route::queue(), "nav_queue"},
        {Route::history(), "nav_history"},
        {Route::settings(), "nav_settings"},
        {Route::watch("vid_donut"), std::nullopt},
        {Route::channel("ch_metal"), std::nullopt},
        {Route::playlist("pl_1"), std::nullopt},
        {Route::search("jazz"), std::nullopt},
    };
    const std::vector<std::string> items = {"nav_home",  "nav_trending", "nav_subs",
                                            "nav_queue", "nav_history",  "nav_settings"};
    for (const Case& c : cases) {
        catalogue.route = c.route;
        Flex rail = screens::nav_rail(catalogue, theme, 86);
        for (const std::string& id : items) {
            const auto* item = find_id_as<Flex>(rail, id);
            ASSERT_NE(item, nullptr) << id;
            // Selection is judged by the accent fill alone; an item with no surface counts as
            // unselected.
            const bool filled = item->surface && item->surface->fill == theme.accent;
            EXPECT_EQ(filled, c.selected == id) << reko::route_name(c.route.kind) << " " << id;
        }
    }
}

TEST_F(FrameFixture, HeaderDropsTheSubtitleAtLargeText) {
    // 1.49 and 1.5 bracket the cut-off: the subtitle survives only below 1.5× text.
    for (float scale : {1.0f, 1.49f, 1.5f, 2.0f}) {
        Flex header =
            screens::page_header(theme.with_text_scale(scale), screens::Glyph::Home, "Home", "Recent and popular");
        EXPECT_NE(find_text(header, "Home"), nullptr);
        EXPECT_EQ(find_text(header, "Recent and popular") != nullptr, scale < 1.5f) << scale;
    }
}

TEST_F(FrameFixture, ButtonsPushTheirIntent) {
    struct Case {
        std::string name;
        Flex button;
        Intent intent;
    };
    std::vector<Case> cases;
    // Covers a plain pill, a primary pill, an icon button and a text button; each must push only
    // its own intent.
    cases.push_back(
        {"pill",
         screens::pill_button(theme, intents, "Clear history", screens::Glyph::Clear, Intent::ClearHistory{}, false),
         Intent::ClearHistory{}});
    cases.push_back({"primary pill",
                     screens::pill_button(theme, intents, "Pair", screens::Glyph::None, Intent::PairDevice{}, true),
                     Intent::PairDevice{}});
    cases.push_back({"icon", screens::icon_button(theme, intents, screens::Glyph::Search, Intent::OpenPalette{}),
                     Intent::OpenPalette{}});
    cases.push_back({"text", screens::text_button(theme, intents, "sync_now", "Sync now", Intent::SyncDevices{}, true),
                     Intent::SyncDevices{}});
    for (Case& c : cases) {
        // Wrapping the button in a column makes it child 0, which is what gets clicked.
        Flex root = Flex::column().child(std::move(c.button));
        Window window(400, 300, theme);
        window.layout(root);
        EXPECT_TRUE(window.click(root, *root.children()[0])) << c.name;
        EXPECT_EQ(intents.take(), std::vector<Intent>{c.intent}) << c.name;
    }
}

TEST_F(FrameFixture, IconButtonIsNamedByItsIntent) {
    Flex button = screens::icon_button(theme, intents, screens::Glyph::Search, Intent::OpenPalette{});
    const auto node = button.accessibility();
    ASSERT_TRUE(node);
    // An icon button has no label text, so its accessible name must come from its intent's
    // description.
    EXPECT_EQ(node->name, Intent(Intent::OpenPalette{}).description());
}

TEST_F(FrameFixture, PillWithoutGlyphHasOnlyItsLabel) {
    Flex plain = screens::pill_button(theme, intents, "Pair", screens::Glyph::None, Intent::PairDevice{}, true);
    Flex with_icon = screens::pill_button(theme, intents, "Pair", screens::Glyph::Devices, Intent::PairDevice{}, true);
    // `Glyph::None` adds no icon child, leaving only the label.
    EXPECT_EQ(plain.children().size(), 1u);
    EXPECT_EQ(with_icon.children().size(), 2u);
}

TEST(Initials, FirstLettersOfTheFirstTwoWords) {
    struct Case {
        std::string name;
        std::string initials;
    };
    // Empty or blank names give "?". A single word gives one letter. Tabs and newlines split
    // words. Digits pass through. Non-ASCII first letters are kept whole, so "É" stays one
    // character and "ß" stays "ß".
    const std::vector<Case> cases = {
        {"ada lovelace byron", "AL"}, {"   ", "?"},        {"", "?"},          {"Élodie martin", "ÉM"}, {"cher", "C"},
        {"\tjo  ko\n", "JK"},         {"42 things", "4T"}, {"ß straße", "ßS"},
    };
    for (const Case& c : cases) EXPECT_EQ(reko::initials(c.name), c.initials) << c.name;
}

TEST(ContrastForeground, PicksTheMoreReadable) {
    using mavo_ui::Color;
    struct Case {
        Color fill;
        Color expected;
    };
    // A blue fill expects white text and a yellow fill expects black. `filled_colors` must pair
    // each fill with that same foreground.
    const std::vector<Case> cases = {
        {Color::black(), Color::white()},
        {Color::white(), Color::black()},
        {Color::hex(0x2f5fe0), Color::white()},
        {Color::hex(0xffd60a), Color::black()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screens::contrast_foreground(c.fill), c.expected);
        EXPECT_EQ(screens::filled_colors(c.fill), std::pair(c.fill, c.expected));
    }
}

}  // namespace
