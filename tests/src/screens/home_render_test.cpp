#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    page.grow = 1;
    page = std::move(page).child(screens::home(catalogue, theme, intents, std::nullopt));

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

class HomeRender : public ::testing::TestWithParam<const char*> {};

TEST_P(HomeRender, SampleHomeDrawsFrameAndCards) {
    const std::string variant = GetParam();
    const ui::Theme theme = variant == "dark" ? ui::Theme::dark() : ui::Theme::light();
    const Catalogue catalogue = reko::sample::catalogue();
    IntentQueue intents;
    ui::LocalState search = ui::local_state::create("");

    Flex root = home_window(catalogue, theme, intents, search);
    ShotFrame frame(1280, 800, theme);
    frame.sync(root);
    ASSERT_TRUE(frame.layout(root));
    frame.draw(root);
    ASSERT_TRUE(frame.write_png(shot_path("home_" + variant + ".png")));

    // The top bar and the rail are chrome; the page behind the cards is the window ground.
    auto same = [](mavo_ui::Color a, mavo_ui::Color b) {
        return std::abs(a.r - b.r) < 0.02 && std::abs(a.g - b.g) < 0.02 && std::abs(a.b - b.b) < 0.02;
    };
    EXPECT_TRUE(same(frame.pixel(900, 30), theme.chrome_background));
    EXPECT_TRUE(same(frame.pixel(40, 600), theme.chrome_background));

    const auto cards = ids_with_prefix(root, "video_card_");
    ASSERT_EQ(cards.size(), catalogue.videos.size());
    const mavo_ui::Rect first = find_by_id(root, cards[0])->bounds();
    EXPECT_GE(first.x0, 86);
    EXPECT_GE(first.y0, 66);
    // The first card's thumbnail shows its placeholder, not the page ground.
    const mavo_ui::Point centre{first.center().x, first.y0 + 6 + 169 / 2.0};
    EXPECT_FALSE(same(frame.pixel(int(centre.x) - 60, int(centre.y)), theme.window_background));
}

INSTANTIATE_TEST_SUITE_P(Themes, HomeRender, ::testing::Values("dark", "light"));

}  // namespace
