/*
 * Builds the action palette overlay from a catalogue and checks what it shows and what clicks on
 * it queue. The fixture's open marks the palette open with the given text, then calls
 * action_palette with the fixture's local text cell. The result is optional: there is nothing when
 * the palette is closed. The tests cover the notices for a blank or unmatched query, the cap of
 * eight rows, a creator found by handle, and the card's place and click handling in a 1280×800
 * window.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "screens/palette.h"

namespace {

using reko::Catalogue;
using reko::Intent;
using reko::IntentQueue;
using reko::screens::Flex;
using reko::testing::find_by_id;
using reko::testing::find_text;
using reko::testing::ids_with_prefix;
using reko::testing::make_channel;
using reko::testing::make_video;
using reko::testing::Window;
namespace screens = reko::screens;
namespace ui = mavo_ui::widget;

struct PaletteFixture : ::testing::Test {
    ui::Theme theme = ui::Theme::dark();
    IntentQueue intents;
    Catalogue catalogue;
    ui::LocalState cell = ui::local_state::create("");

    std::optional<Flex> open(std::string text) {
        catalogue.palette_open = true;
        catalogue.palette_text = std::move(text);
        return screens::action_palette(catalogue, theme, intents, cell);
    }
};

TEST_F(PaletteFixture, ClosedPaletteBuildsNothing) {
    catalogue.videos = {make_video("v1", "Piano")};
    catalogue.palette_open = false;
    catalogue.palette_text = "piano";
    // A closed palette gives no overlay, even when its text would match a video.
    EXPECT_FALSE(screens::action_palette(catalogue, theme, intents, cell));
}

TEST_F(PaletteFixture, MessagesForNoQueryAndNoMatch) {
    catalogue.videos = {make_video("v1", "Piano")};
    // A blank query and an all-space query both count as no query, and a query that matches
    // nothing says so. Neither case builds any rows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Type to search across Reko"},
        {"    ", "Type to search across Reko"},
        {"zebra", "No matches"},
    };
    for (const auto& [query, message] : cases) {
        const auto overlay = open(query);
        ASSERT_TRUE(overlay);
        EXPECT_NE(find_text(*overlay, message), nullptr) << query;
        EXPECT_TRUE(ids_with_prefix(*overlay, "palette_row_").empty()) << query;
    }
}

// Twelve matching videos and two matching creators make 14 entries, yet only palette_row_0 to
// palette_row_7 are built. The creators, which come after the videos, are therefore not shown,
// which is why "Piano Hall" is absent.
TEST_F(PaletteFixture, ShowsTheFirstEightEntries) {
    for (int i = 0; i < 12; ++i)
        catalogue.videos.push_back(make_video("v" + std::to_string(i), "Piano " + std::to_string(i)));
    catalogue.channels = {make_channel("c1", "Piano Hall", "@hall"), make_channel("c2", "Piano Bar", "@bar")};
    const auto overlay = open("piano");
    ASSERT_TRUE(overlay);
    std::vector<std::string> expected;
    for (int i = 0; i < 8; ++i) expected.push_back("palette_row_" + std::to_string(i));
    EXPECT_EQ(ids_with_prefix(*overlay, "palette_row_"), expected);
    // A video row's second line joins the creator and the duration with a middle dot.
    EXPECT_NE(find_text(*overlay, "Creator ch_a · 2:05"), nullptr);
    EXPECT_EQ(find_text(*overlay, "Piano Hall"), nullptr);
    // A row's accessible name puts the entry's title after a fixed prefix.
    EXPECT_EQ(find_by_id(*overlay, "palette_row_0")->accessibility()->name, "Open search result: Piano 0");
}

TEST_F(PaletteFixture, CreatorFoundByHandleShowsIt) {
    catalogue.channels = {make_channel("c1", "Keys", "@nightpiano")};
    const auto overlay = open("NIGHTPIANO");
    ASSERT_TRUE(overlay);
    EXPECT_EQ(ids_with_prefix(*overlay, "palette_row_"), std::vector<std::string>{"palette_row_0"});
    // A creator row's second line names its kind and then its handle.
    EXPECT_NE(find_text(*overlay, "Channel · @nightpiano"), nullptr);
}

TEST_F(PaletteFixture, ClicksOpenAResultKeepTheCardOrCloseOutside) {
    catalogue.videos = {make_video("v1", "Piano")};
    auto overlay = open("piano");
    ASSERT_TRUE(overlay);
    Flex& scrim = *overlay;
    Window window(1280, 800, theme);
    window.layout(scrim);

    const ui::Widget* card = find_by_id(scrim, "palette_card");
    ASSERT_NE(card, nullptr);
    // The card is 96 from the top and 560 wide, and it is centred across the window: x0 = (1280 −
    // 560) / 2 = 360, within 1.
    EXPECT_NEAR(card->bounds().y0, 96, 1e-3);
    EXPECT_NEAR(card->bounds().width(), 560, 1e-3);
    EXPECT_NEAR(card->bounds().x0, (1280 - 560) / 2.0, 1.0);

    // Clicking a row queues OpenSearchResult with that entry's link.
    EXPECT_TRUE(window.click(scrim, *find_by_id(scrim, "palette_row_0")));
    EXPECT_EQ(intents.take(), std::vector<Intent>{Intent::OpenSearchResult{"reko://watch/v1"}});

    // The card's own padding, then the dimmed area beside the card.
    auto click_at = [&](mavo_ui::Point at) {
        window.send(scrim, ui::PointerMoved{at});
        window.send(scrim, ui::PointerButton{0, ui::ButtonState::Pressed});
        window.send(scrim, ui::PointerButton{0, ui::ButtonState::Released});
        return intents.take();
    };
    // A click on the card's own padding queues OpenPalette, which keeps the palette open. A click
    // at (40, 400), left of the card's 360 edge, hits the scrim and queues ClosePalette.
    EXPECT_EQ(click_at({card->bounds().x0 + 5, card->bounds().y0 + 5}), std::vector<Intent>{Intent::OpenPalette{}});
    EXPECT_EQ(click_at({40, 400}), std::vector<Intent>{Intent::ClosePalette{}});
}

}  // namespace
