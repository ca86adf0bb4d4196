// The host that shows the application's player, and the player rules of the frame sync.

#include <gtest/gtest.h>

#include "model/text_format.h"
#include "platform/ui/widget/state.h"
#include "widgets/player_host.h"

namespace reko::widgets::player_host {
namespace {

namespace ui = mavo_ui::widget;
using media::engine::MediaEngine;

SharedPlayer synthesized_player() { return new_shared_player(MediaEngine::new_synthesized()); }

// ---- PlayerControl ----

TEST(PlayerHostControl, ModeValueIsUnsetUntilADifferentValueArrives) {
    SharedPlayer player = synthesized_player();
    PlayerHost host(player, 360);
    ui::PlayerControl& control = *host.as_player_control_mut();
    player->mark_drawn();

    EXPECT_EQ(control.player_option(), 2);
    // The stored value starts as 0: setting it again is no change at all.
    control.set_player_option(0);
    EXPECT_EQ(control.player_option(), 2);
    EXPECT_FALSE(host.needs_redraw());

    control.set_player_option(1);
    EXPECT_EQ(control.player_option(), 1);
    EXPECT_TRUE(host.needs_redraw());
    host.mark_drawn();
    EXPECT_FALSE(player->needs_redraw());

    control.set_player_option(1);
    EXPECT_FALSE(host.needs_redraw());
    control.set_player_option(0);
    EXPECT_EQ(control.player_option(), 0);
}

TEST(PlayerHostControl, ValueIsAlwaysOneUnflagged) {
    SharedPlayer player = synthesized_player();
    ASSERT_TRUE(player->open("https://media.example/clip.mp4"));
    player->seek_to_ms(45'000);
    PlayerHost host(player, 360);
    EXPECT_EQ(host.as_player_control()->player_value(), (std::pair<int64_t, bool>{1, false}));
    EXPECT_EQ(player->player_value(), 45'000);
}

TEST(PlayerHost, TwoHostsOverOnePlayerAgree) {
    SharedPlayer player = synthesized_player();
    PlayerHost old_view(player, 360);
    PlayerHost new_view(player, 360);
    EXPECT_EQ(new_view.id(), std::optional<std::string_view>("watch_video_surface"));
    EXPECT_FALSE(old_view.is_layout_dirty()) << "even before its first layout";

    old_view.set_focus(true);
    EXPECT_TRUE(new_view.is_focused());
    new_view.mark_drawn();
    EXPECT_FALSE(old_view.needs_redraw());
    old_view.as_player_control_mut()->set_player_option(1);
    EXPECT_TRUE(new_view.needs_redraw());
    EXPECT_EQ(new_view.as_player_control()->player_option(), 1);
}

TEST(PlayerHost, PlayerIsLaidOutInTheHostsBox) {
    mavo_ui::TextRenderer text;
    ui::State state{800, 600};
    SharedPlayer player = synthesized_player();
    ASSERT_TRUE(player->open("https://media.example/clip.mp4"));
    PlayerHost host(player, 270);

    state.build(host, ui::Theme::dark(), text);
    ASSERT_TRUE(state.compute());
    state.apply(host);
    EXPECT_EQ(host.bounds(), (mavo_ui::Rect{0, 0, 800, 270}));
    EXPECT_EQ(player->bounds(), host.bounds());
    EXPECT_EQ(player->engine().latest_frame()->height, 270u);

    // Input reaches the player through the host.
    for (const ui::Event& e :
         {ui::Event(ui::PointerMoved{{400, 135}}), ui::Event(ui::PointerButton{0, ui::ButtonState::Pressed}),
          ui::Event(ui::PointerButton{0, ui::ButtonState::Released})}) {
        ui::EventCtx ctx;
        state.handle_event(host, e, {}, ctx);
    }
    EXPECT_TRUE(player->is_playing());
    EXPECT_EQ(host.next_wake_deadline(), player->next_wake_deadline()) << "the playing clip's next picture";
    EXPECT_TRUE(host.next_wake_deadline());
}

// ---- segments ----

Settings with_mode(SponsorCategory category, SponsorMode mode) {
    Settings settings;
    settings.sponsor_categories[std::string(sponsor_category_api_name(category))] = mode;
    return settings;
}

TEST(PlayerRules, SegmentsByModeAndPosition) {
    const std::vector<Segment> segments = {
        {SponsorCategory::Intro, 0, 10},
        {SponsorCategory::Sponsor, 12.5, 30},
        {SponsorCategory::Outro, 25, 40},
    };
    Settings settings = with_mode(SponsorCategory::Intro, SponsorMode::Show);
    settings.sponsor_categories.erase("outro");  // no entry counts as skip

    struct Case {
        double position;
        const Segment* skip;
        const Segment* shown;
    };
    const Case cases[] = {
        {0, nullptr, &segments[0]},    {9.999, nullptr, &segments[0]}, {10, nullptr, nullptr},
        {12.5, &segments[1], nullptr}, {26, &segments[1], nullptr},    {30, &segments[2], nullptr},
        {40, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(skippable_segment(segments, settings, c.position), c.skip) << c.position;
        EXPECT_EQ(shown_segment(segments, settings, c.position), c.shown) << c.position;
    }

    settings.sponsorblock = false;
    EXPECT_EQ(skippable_segment(segments, settings, 20), nullptr);
    EXPECT_EQ(shown_segment(segments, settings, 5), nullptr);
}

TEST(PlayerRules, SkipNoticeNamesTheCategoryAndTheRange) {
    const Segment sponsor{SponsorCategory::Sponsor, 12.5, 30};
    EXPECT_EQ(skip_notice(sponsor), "Skipped Sponsor (" + format_duration(12.5) + "–" + format_duration(30) + ")");
    EXPECT_EQ(skip_notice({SponsorCategory::MusicOfftopic, 61, 3725}), "Skipped Non-music section (1:01–1:02:05)");
}

// A decoder that lands a little short of the end it was sent to must not cause a second skip
// (and a second notice); leaving the segment and coming back skips it again.
TEST(SegmentSkipper, NeverSkipsOneSegmentTwiceInARow) {
    const std::vector<Segment> segments = {{SponsorCategory::Sponsor, 12.5, 30}, {SponsorCategory::SelfPromo, 30, 35}};
    const Settings settings;
    SegmentSkipper skipper;

    struct Step {
        std::string_view video;
        double position;
        std::optional<double> skipped_start;
    };
    const Step steps[] = {
        {"a", 5, std::nullopt},
        {"a", 13, 12.5},
        {"a", 13, std::nullopt},     // the engine has not got there yet
        {"a", 29.96, std::nullopt},  // it landed short
        {"a", 30, 30},               // the next segment starts where this one ends
        {"a", 34.9, std::nullopt},
        {"a", 36.5, std::nullopt},
        {"a", 20, 12.5},  // sought back into it: skipped again
        {"b", 20, 12.5},  // another video with the same segments
    };
    for (const auto& step : steps) {
        auto skip = skipper.next(step.video, segments, settings, step.position);
        EXPECT_EQ(skip ? std::optional(skip->start) : std::nullopt, step.skipped_start)
            << step.video << " at " << step.position;
    }
}

// ---- end of the video ----

TEST(PlayerRules, NearEndNeedsAKnownLength) {
    struct Case {
        uint64_t position;
        std::optional<uint64_t> duration;
        bool near;
    };
    const Case cases[] = {
        {0, std::nullopt, false}, {0, 0, false}, {5'000, 0, false}, {179'749, 180'000, false}, {179'750, 180'000, true},
        {180'000, 180'000, true},
    };
    for (const auto& c : cases) EXPECT_EQ(near_end(c.position, c.duration), c.near) << c.position;
}

Catalogue catalogue_of(std::initializer_list<std::pair<const char*, uint32_t>> videos) {
    Catalogue catalogue;
    for (auto [id, duration] : videos) {
        Video video;
        video.id = id;
        video.title = id;
        video.duration = duration;
        catalogue.videos.push_back(video);
    }
    return catalogue;
}

TEST(PlayerRules, AutoplayChoosesTheFirstUpNextVideoAtTheEnd) {
    Catalogue catalogue = catalogue_of({{"a", 120}, {"b", 60}, {"live", 0}});
    struct Case {
        std::string_view video;
        double position;
        std::optional<std::string> next;
    };
    const Case cases[] = {
        {"a", 119.9995, "b"},        {"a", 119.998, std::nullopt},   {"a", 500, "b"},
        {"live", 0, std::nullopt},  // no length: never at its end
        {"live", 1e9, std::nullopt}, {"missing", 1e9, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autoplay_next_video(catalogue, c.video, c.position), c.next) << c.video << " at " << c.position;

    catalogue.related_for = "a";
    catalogue.related_ids = {"a", "b"};
    EXPECT_EQ(autoplay_next_video(catalogue, "a", 120), std::nullopt) << "up next starts with the same video";

    catalogue.related_ids = {"b"};
    catalogue.settings.autoplay = false;
    EXPECT_EQ(autoplay_next_video(catalogue, "a", 120), std::nullopt);
}

// ---- settings menu ----

TEST(PlayerRules, ResolutionChoiceBecomesAQualityIntent) {
    using ui::video_player::SettingEvent;
    struct Case {
        SettingEvent event;
        std::optional<Intent> intent;
    };
    const Case cases[] = {
        {{"resolution", 0}, Intent(Intent::SetQuality{"1080p"})},
        {{"resolution", 1}, Intent(Intent::SetQuality{"720p"})},
        {{"resolution", 3}, Intent(Intent::SetQuality{"auto"})},
        {{"resolution", 4}, std::nullopt},
        {{"speed", 1}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(intent_for_setting_event(c.event), c.intent) << c.event.key << " " << c.event.option_index;
}

}  // namespace
}  // namespace reko::widgets::player_host
