/*
 * Draws the Home page framed as in the application and checks the drawn pixels and widget bounds.
 * The frame is the top bar above a `NavSplit` of an 86-wide rail and the page. Each frame is
 * synced, laid out and drawn in a `ShotFrame`, then written as a PNG. The PNG goes to
 * `REKO_SHOT_DIR` when set, otherwise to the test temp dir. The sample render runs once per theme.
 * A second test feeds titles with no break points and checks that nothing spills out of the cards
 * or into the gap between them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/widget/nav_split.h"
#include "sample/catalogue.h"
#include "screens/feed.h"
#include "tests/support/ui/screen_harness.h"

namespace {

using reko::Catalogue;
using reko::IntentQueue;
using reko::screens::Flex;
using reko::screens::FlexSize;
using reko::testing::find_by_id;
using reko::testing::ids_with_prefix;
using reko::testing::ShotFrame;
namespace screens = reko::screens;
namespace ui = mavo_ui::widget;

// The window as the application frames the Home page: the top bar over the rail and the page.
Flex home_window(const Catalogue& catalogue, const ui::Theme& theme, const IntentQueue& intents,
                 const ui::LocalState& search) {
    Flex page = Flex::column();
    // The page grows to take the space the rail leaves in the split.
    page.grow = 1;
    page = std::move(page).child(screens::home(catalogue, theme, intents, std::nullopt));

    // Width 86 is the collapsed rail, since the frame tests show the rail expands only above 86.
    mavo_ui::widget::nav_split::NavSplit split(std::make_unique<Flex>(screens::nav_rail(catalogue, theme, 86)),
                                               std::make_unique<Flex>(std::move(page)));
    return Flex::column()
        .child(screens::top_bar(catalogue, theme, intents, false, search, false))
        .child(std::move(split));
}

std::string shot_path(const std::string& name) {
    const char* dir = std::getenv("REKO_SHOT_DIR");
    return (dir ? std::string(dir) : ::testing::TempDir()) + "/" + name;
}

// One window frame, as drawn on screen, kept as a PNG to look at.
void draw_window(ShotFrame& frame, Flex& root, const std::string& png) {
    // The order matters: sync, then layout, then draw. A failed assert ends only this helper, not
    // the calling test.
    frame.sync(root);
    ASSERT_TRUE(frame.layout(root));
    frame.draw(root);
    ASSERT_TRUE(frame.write_png(shot_path(png)));
}

class HomeRender : public ::testing::TestWithParam<const char*> {};

TEST_P(HomeRender, SampleHomeDrawsFrameAndCards) {
    const std::string variant = GetParam();
    const ui::Theme theme = variant == "dark" ? ui::Theme::dark() : ui::Theme::light();
    const Catalogue catalogue = reko::sample::catalogue();
    IntentQueue intents;
    ui::LocalState search = ui::local_state::create("");

    Flex root = home_window(catalogue, theme, intents, search);
    ShotFrame frame(1280, 800, theme);
    draw_window(frame, root, "home_" + variant + ".png");

    // The top bar and the rail are chrome; the page behind the cards is the window ground.
    auto same = [](mavo_ui::Color a, mavo_ui::Color b) {
        // Per-channel tolerance of 0.02 on red, green and blue; alpha is ignored.
        return std::abs(a.r - b.r) < 0.02 && std::abs(a.g - b.g) < 0.02 && std::abs(a.b - b.b) < 0.02;
    };
    // (900, 30) falls in the top bar and (40, 600) in the rail, and both must be chrome-coloured.
    EXPECT_TRUE(same(frame.pixel(900, 30), theme.chrome_background));
    EXPECT_TRUE(same(frame.pixel(40, 600), theme.chrome_background));

    const auto cards = ids_with_prefix(root, "video_card_");
    // Every catalogue video must yield exactly one card.
    ASSERT_EQ(cards.size(), catalogue.videos.size());
    const mavo_ui::Rect first = find_by_id(root, cards[0])->bounds();
    // Cards must start right of the 86-wide rail and below y = 66.
    EXPECT_GE(first.x0, 86);
    EXPECT_GE(first.y0, 66);
    // The first card's thumbnail shows its placeholder, not the page ground.
    const mavo_ui::Point centre{first.center().x, first.y0 + 6 + 169 / 2.0};
    EXPECT_FALSE(same(frame.pixel(int(centre.x) - 60, int(centre.y)), theme.window_background));
}

INSTANTIATE_TEST_SUITE_P(Themes, HomeRender, ::testing::Values("dark", "light"));

// Titles with no place to break: a hashtag, a link, and a title of 30 KB from a hostile source.
TEST(HomeRender, UnbrokenTitlesStayInsideTheirCards) {
    const ui::Theme theme = ui::Theme::dark();
    Catalogue catalogue = reko::sample::catalogue();
    ASSERT_GE(catalogue.videos.size(), 4u);
    // A 100-character hashtag, a long unbroken link, 30 KB of one letter, and a 200-character
    // channel name.
    catalogue.videos[0].title = "#" + std::string(99, 'W');
    catalogue.videos[1].title = "https://example.com/" + std::string(80, 'w');
    catalogue.videos[2].title = std::string(30 * 1024, 'M');
    catalogue.videos[3].channel_name = std::string(200, 'C');
    // Clearing `dearrow_title` makes each card show the raw titles set above.
    for (auto& video : catalogue.videos) video.dearrow_title.reset();
    IntentQueue intents;
    ui::LocalState search = ui::local_state::create("");

    Flex root = home_window(catalogue, theme, intents, search);
    ShotFrame frame(1280, 800, theme);
    draw_window(frame, root, "home_unbroken_titles.png");

    std::vector<mavo_ui::Rect> cards;
    for (size_t i = 0; i < 4; ++i) {
        const ui::Widget* card = find_by_id(root, "video_card_" + catalogue.videos[i].id);
        ASSERT_NE(card, nullptr);
        const mavo_ui::Rect box = card->bounds();
        cards.push_back(box);
        EXPECT_LE(box.x1, 1280) << i;
        reko::testing::walk(*card, [&](const ui::Widget& inside) {
            const mavo_ui::Rect b = inside.bounds();
            // Half a pixel of slack on the left, right and bottom edges; the top edge is not
            // checked.
            EXPECT_TRUE(b.x0 >= box.x0 - 0.5 && b.x1 <= box.x1 + 0.5 && b.y1 <= box.y1 + 0.5)
                << "card " << i << ": " << inside.debug_name() << " reaches " << b.x1 << " past " << box.x1;
        });
    }
    // The gap scan below is meaningful only if the two cards sit side by side.
    ASSERT_LT(cards[0].x1, cards[1].x0) << "the first two cards side by side";

    // Nothing is painted in the gap between the first two cards.
    const mavo_ui::Color ground = theme.window_background;
    int painted = 0;
    // Rows span the first card's height, clipped to the 800-pixel window. Columns run strictly
    // between the cards with a one-pixel margin on each side. Any pixel off the window ground
    // counts as painted.
    for (int y = int(cards[0].y0); y < int(std::min(cards[0].y1, 800.0)); ++y)
        for (int x = int(cards[0].x1) + 1; x < int(cards[1].x0) - 1; ++x) {
            const mavo_ui::Color c = frame.pixel(x, y);
            painted +=
                std::abs(c.r - ground.r) > 0.02 || std::abs(c.g - ground.g) > 0.02 || std::abs(c.b - ground.b) > 0.02;
        }
    EXPECT_EQ(painted, 0);
}

}  // namespace
