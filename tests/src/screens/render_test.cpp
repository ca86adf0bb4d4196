// Each screen drawn off screen in a window framed as the application frames it, written as a
// PNG (into $REKO_SHOT_DIR when set) and checked where the look matters.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "fixtures.h"
#include "platform/ui/draw/chrome.h"
#include "platform/ui/widget/nav_split.h"
#include "sample/catalogue.h"
#include "screens/creator.h"
#include "screens/feed.h"
#include "screens/palette.h"
#include "screens/playlist.h"
#include "screens/search.h"
#include "screens/settings.h"
#include "sync/device_sync.h"

namespace {

using reko::Catalogue;
using reko::IntentQueue;
using reko::screens::Flex;
using reko::screens::FlexSize;
using reko::testing::find_by_id;
using reko::testing::ShotFrame;
namespace screens = reko::screens;
namespace ui = mavo_ui::widget;

// Every shot is this window size, and the checks that a widget starts on screen compare against
// this height.
constexpr int k_width = 1280;
constexpr int k_height = 800;

// Uses REKO_SHOT_DIR when it is set and otherwise the test framework's temporary directory; the
// file name is joined with "/".
std::string shot_path(const std::string& name) {
    const char* dir = std::getenv("REKO_SHOT_DIR");
    return (dir ? std::string(dir) : ::testing::TempDir()) + "/" + name;
}

// Compares red, green and blue separately with a tolerance of 0.02; alpha is not compared.
bool near(mavo_ui::Color a, mavo_ui::Color b) {
    return std::abs(a.r - b.r) < 0.02 && std::abs(a.g - b.g) < 0.02 && std::abs(a.b - b.b) < 0.02;
}

// Applies the Rec. 709 luma weights directly to the stored components, for comparing how bright
// two pixels are.
float luminance(mavo_ui::Color c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// A sample model with what the search, creator and playlist pages need beyond the sample
// catalogue: a finished search for "lofi" and two playlists.
Catalogue sample_model() {
    // The study playlist lists five ids but claims 48 videos, so the shown count does not follow
    // the listed ids. The night playlist's 1250 gives a count above a thousand to draw.
    Catalogue c = reko::sample::catalogue();
    reko::Playlist study = reko::testing::make_playlist("pl_study", "Focus & study sessions",
                                                        {"vid_lofi", "vid_synth", "vid_amp", "vid_color", "vid_solar"});
    study.channel_id = "ch_lofi";
    study.channel_name = "Quiet Loops";
    study.video_count = 48;
    reko::Playlist night = reko::testing::make_playlist("pl_night", "Late night loops", {"vid_lofi"});
    night.channel_id = "ch_lofi";
    night.channel_name = "Quiet Loops";
    night.video_count = 1250;
    c.playlists = {study, night};
    // Sets the query and its result ids together, as a finished search for "lofi".
    c.search_query = "lofi";
    c.search_video_ids = {"vid_lofi", "vid_synth", "vid_amp"};
    c.search_playlist_ids = {"pl_study", "pl_night"};
    c.search_channel_ids = {"ch_lofi", "ch_synth"};
    return c;
}

// Both text states start empty; a test publishes its query into one so the top bar or the palette
// shows that text.
struct RenderFixture : ::testing::Test {
    ui::Theme theme = ui::Theme::dark();
    IntentQueue intents;
    Catalogue catalogue = sample_model();
    ui::LocalState search_text = ui::local_state::create("");
    ui::LocalState palette_text = ui::local_state::create("");

    // The top bar over the rail and the page, with the palette laid over everything when open.
    Flex window(std::unique_ptr<ui::Widget> page_view) {
        Flex page = Flex::column();
        page.grow = 1;
        page.align = reko::widgets::FlexAlign::Stretch;
        page = std::move(page).child(std::move(page_view));
        auto split = std::make_unique<ui::nav_split::NavSplit>(
            std::make_unique<Flex>(screens::nav_rail(catalogue, theme, 86)), std::make_unique<Flex>(std::move(page)));

        Flex root = Flex::column();
        root.width = FlexSize::Fill{};
        root.height = FlexSize::Fill{};
        root.align = reko::widgets::FlexAlign::Stretch;
        root = std::move(root)
                   .child(screens::top_bar(catalogue, theme, intents, true, search_text, false))
                   .child(std::unique_ptr<ui::Widget>(std::move(split)));
        if (auto palette = screens::action_palette(catalogue, theme, intents, palette_text)) {
            palette->modal = true;
            root = std::move(root).child(std::move(*palette));
        }
        return root;
    }

    // Sync comes before layout, and layout before draw. The layout and the PNG write must both
    // succeed, and the frame is returned so its pixels can be read afterwards.
    std::unique_ptr<ShotFrame> shoot(Flex& root, const std::string& name) {
        auto frame = std::make_unique<ShotFrame>(k_width, k_height, theme);
        frame->sync(root);
        EXPECT_TRUE(frame->layout(root));
        frame->draw(root);
        EXPECT_TRUE(frame->write_png(shot_path(name)));
        return frame;
    }
};

// The route and the search text both carry "lofi" so the top bar shows the same query as the page.
// The video chip is read 4 px in from its left edge at its middle height and must be in the accent
// colour, marking it as active. The creator card must start above the bottom of the window.
TEST_F(RenderFixture, SearchForLofi) {
    catalogue.route = reko::Route::search("lofi");
    ui::local_state::publish(*search_text, "lofi");
    Flex root =
        window(std::make_unique<screens::Scrollable>(screens::search(catalogue, theme, intents, std::nullopt, "lofi")));
    auto frame = shoot(root, "search.png");
    const ui::Widget* chip = find_by_id(root, "type_chip_video");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(near(frame->pixel(int(chip->bounds().x0) + 4, int(chip->bounds().center().y)), theme.accent));
    ASSERT_NE(find_by_id(root, "creator_card_ch_lofi"), nullptr);
    EXPECT_LT(find_by_id(root, "creator_card_ch_lofi")->bounds().y0, k_height);
}

// The grid must hold one card per upload of that creator and start within the first screen.
TEST_F(RenderFixture, CreatorPage) {
    catalogue.route = reko::Route::channel("ch_metal");
    Flex root = window(
        std::make_unique<screens::Scrollable>(screens::channel(catalogue, theme, intents, std::nullopt, "ch_metal")));
    auto frame = shoot(root, "creator.png");
    const ui::Widget* grid = find_by_id(root, "video_grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(reko::testing::ids_with_prefix(*grid, "video_card_").size(),
              catalogue.channel_uploads("ch_metal").size());
    EXPECT_LT(grid->bounds().y0, k_height);
}

// A pixel 6 px inside the play button's left edge, at its middle height, must be in the accent
// colour.
TEST_F(RenderFixture, PlaylistPage) {
    catalogue.route = reko::Route::playlist("pl_study");
    Flex root = window(
        std::make_unique<screens::Scrollable>(screens::playlist(catalogue, theme, intents, std::nullopt, "pl_study")));
    auto frame = shoot(root, "playlist.png");
    const ui::Widget* play = find_by_id(root, "playlist_play");
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(near(frame->pixel(int(play->bounds().x0) + 6, int(play->bounds().center().y)), theme.accent));
}

// Setting one sponsor category to Show gives the page a non-default choice to draw, and the
// demonstration sync handle supplies the status and the pending invite. The second shot lays out
// the bare settings page in a 1000×2400 frame, with no top bar or rail, so the approve button near
// its end falls inside the image.
TEST_F(RenderFixture, SettingsWithDemonstrationDevices) {
    catalogue.route = reko::Route::settings();
    catalogue.settings.sponsor_categories["selfpromo"] = reko::SponsorMode::Show;
    const reko::DeviceSyncHandle sync = reko::DeviceSyncHandle::demo();
    Flex root = window(std::make_unique<screens::Scrollable>(
        screens::settings(catalogue, theme, intents, sync.status(), sync.pending_invite())));
    shoot(root, "settings.png");

    // The whole page, to see the device-sync section at the bottom.
    Flex full =
        Flex::column().child(screens::settings(catalogue, theme, intents, sync.status(), sync.pending_invite()));
    ShotFrame tall(1000, 2400, theme);
    tall.sync(full);
    ASSERT_TRUE(tall.layout(full));
    tall.draw(full);
    ASSERT_TRUE(tall.write_png(shot_path("settings_full.png")));
    const ui::Widget* approve = find_by_id(full, "grayjay_approve_B5:73:0D:1");
    ASSERT_NE(approve, nullptr);
    EXPECT_LT(approve->bounds().y1, 2400);
}

// Home is drawn twice, with the palette open and then closed, so the same points can be compared.
// Three points away from the card must be under 70% of their undimmed luminance. A pixel 3 px
// above the card's bottom edge, at its centre, must match the panel ground.
TEST_F(RenderFixture, PaletteOverHome) {
    catalogue.palette_open = true;
    catalogue.palette_text = "the";
    ui::local_state::publish(*palette_text, "the");
    Flex root = window(std::make_unique<screens::Scrollable>(screens::home(catalogue, theme, intents, std::nullopt)));
    auto frame = shoot(root, "palette.png");
    // Once the palette is closed, action_palette gives nothing and the second window has no scrim.
    catalogue.palette_open = false;
    Flex bare = window(std::make_unique<screens::Scrollable>(screens::home(catalogue, theme, intents, std::nullopt)));
    auto undimmed = shoot(bare, "home_behind_palette.png");

    // The scrim darkens the page around the card.
    const ui::Widget* card = find_by_id(root, "palette_card");
    ASSERT_NE(card, nullptr);
    for (const auto& [x, y] : {std::pair{150, 700}, std::pair{1200, 300}, std::pair{600, 30}})
        EXPECT_LT(luminance(frame->pixel(x, y)), luminance(undimmed->pixel(x, y)) * 0.7f) << x << "," << y;
    EXPECT_TRUE(near(frame->pixel(int(card->bounds().center().x), int(card->bounds().y1) - 3),
                     mavo_ui::chrome::shell::panel_ground(theme)));
}

}  // namespace
