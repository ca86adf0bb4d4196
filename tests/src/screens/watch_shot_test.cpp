// The watch page of a sample video drawn off screen, as the screenshots draw it: the player's
// picture and its timeline marks must reach the pixels through the page and the host.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/ui/shot_frame.h"
#include "sample/catalogue.h"
#include "screens/watch.h"

namespace reko::screens {
namespace {

using mavo_ui::launch::shot_frame::ShotFrame;

bool same_colour(mavo_ui::Color a, mavo_ui::Color b) {
    return std::abs(a.r - b.r) < 0.02f && std::abs(a.g - b.g) < 0.02f && std::abs(a.b - b.b) < 0.02f;
}

TEST(WatchShot, PictureAndMarksReachThePixels) {
    Catalogue catalogue = sample::catalogue();
    const Video& video = catalogue.videos.front();
    const Segment* marked = nullptr;
    for (const auto& segment : video.sponsor)
        if (sponsor_category_shown(catalogue.settings, segment.category) && segment.end - segment.start > 60)
            marked = &segment;
    ASSERT_NE(marked, nullptr) << "the sample video needs a long marked segment";

    auto player = widgets::player_host::new_shared_player(media::engine::MediaEngine::new_synthesized());
    ASSERT_TRUE(player->open("https://media.example/demo.mp4"));
    player->seek_to_ms(45'000);
    IntentQueue intents;
    ShotFrame frame(1280, 860, mavo_ui::theme::Theme::dark());
    Scrollable page = watch(catalogue, frame.theme(), intents, std::nullopt, video.id, 1280, 860, player);
    frame.sync(page);
    ASSERT_TRUE(frame.layout(page));
    frame.draw(page);

    const mavo_ui::Rect stage = player->bounds();
    ASSERT_FALSE(stage.is_empty());
    const mavo_ui::Color background = frame.theme().window_background;
    EXPECT_FALSE(same_colour(frame.pixel(int(stage.x0) + 20, int(stage.y0) + 20), background)) << "no picture";

    const mavo_ui::Rect track = player->timeline_rect();
    const double middle = (marked->start + marked->end) / 2 / double(video.duration);
    const int x = int(track.x0 + middle * track.width());
    EXPECT_TRUE(same_colour(frame.pixel(x, int(track.center().y)), sponsor_category_color(marked->category)))
        << "mark of " << sponsor_category_label(marked->category) << " missing at x " << x;
}

// A hostile title and description are laid out once: scrolling the page through them moves
// what was laid out and lays out nothing again.
TEST(WatchShot, ScrollingThroughLongTextsLaysNothingOutAgain) {
    Catalogue catalogue = sample::catalogue();
    catalogue.settings.dearrow = false;  // the page shows the site's own title
    Video& video = catalogue.videos.front();
    video.title = std::string(30 * 1024, 'T');
    video.description.clear();
    while (video.description.size() < (1 << 20))
        video.description += "A line of the description, long enough to wrap in its card more than once or twice.\n";
    auto player = widgets::player_host::new_shared_player(media::engine::MediaEngine::new_synthesized());
    IntentQueue intents;
    ShotFrame frame(1280, 800, mavo_ui::theme::Theme::dark());
    Scrollable page = watch(catalogue, frame.theme(), intents, std::nullopt, video.id, 1280, 800, player);
    frame.sync(page);
    ASSERT_TRUE(frame.layout(page));
    frame.draw(page);

    // The title shows three lines: its layout holds no more than those can.
    size_t longest_laid_out = 0;
    for (const auto& laid : frame.scene().texts())
        if (laid->text().starts_with("TTT")) longest_laid_out = std::max(longest_laid_out, laid->text().size());
    EXPECT_GT(longest_laid_out, 0u);
    EXPECT_LE(longest_laid_out, 3 * mavo_ui::TextRenderer::k_max_line_bytes + 3);

    const auto scroll = [&](float lines, int notches) {
        for (int notch = 0; notch < notches; ++notch) {
            mavo_ui::widget::EventCtx ctx;
            frame.state().handle_event(page, mavo_ui::widget::Wheel{0, lines}, {}, ctx);
            frame.state().apply(page);
            frame.draw(page);
        }
    };
    const auto scrolled = [&] { return page.bounds().y0 - page.children().front()->bounds().y0; };
    // Down into the description and back: what comes into view on the way is laid out then.
    scroll(-3, 8);
    EXPECT_GT(scrolled(), 100) << "the page scrolled";
    scroll(3, 8);
    EXPECT_NEAR(scrolled(), 0, 0.5);

    const size_t built = frame.text_renderer().layouts_built();
    scroll(-3, 8);
    scroll(3, 8);
    EXPECT_EQ(frame.text_renderer().layouts_built(), built);
}

}  // namespace
}  // namespace reko::screens
