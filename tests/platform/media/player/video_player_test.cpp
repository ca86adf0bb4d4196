// The video player widget over the synthesized engine (and over the real decoder): frames come
// for news or when something is due, never on a timer, seeks answer at once, marks stay on the
// timeline, failures replace the picture, and the menu, the keys and the pointer drive playback.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/doc/document.h"
#include "platform/media/gst_setup.h"
#include "platform/media/video_player.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/draw/raster.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/launch/damage.h"
#include "platform/ui/widget/state.h"
#include "tests/support/media/media_fixtures.h"

namespace mavo_ui::widget::video_player {
namespace {

using media::engine::MediaEngine;
using std::chrono::milliseconds;

// The synthesized engine accepts this address; several tests reopen it to start a fresh stream.
constexpr std::string_view k_clip = "https://media.example/clip.mp4";
const Color k_red = Color::rgb8(255, 0, 0);
const Color k_green = Color::rgb8(0, 255, 0);
const Color k_blue = Color::rgb8(0, 0, 255);
const Color k_yellow = Color::rgb8(255, 255, 0);

// A 640 × 360 player filling the frame, driven the way a window drives it.
struct PlayerFixture : ::testing::Test {
    TextRenderer text;
    Theme theme = Theme::dark();
    State state{640, 360};
    mavo::doc::Document document;
    // Declared last so the state, theme and document it is used with already exist.
    VideoPlayer player = VideoPlayer::with_engine(MediaEngine::new_synthesized());

    // Build, compute, apply: the player gets its bounds only after apply, so tests that draw,
    // click or read rectangles call this first.
    void layout() {
        state.build(player, theme, text);
        ASSERT_TRUE(state.compute());
        state.apply(player);
    }

    // An empty SyncCtx lets the player read the clock itself; the hiding-controls test passes
    // explicit times instead.
    void sync(SyncCtx ctx = {}) { player.sync(document, ctx); }

    Scene draw() {
        Scene scene;
        player.draw(scene, Affine::identity(), text, theme, PaintCtx{});
        return scene;
    }

    void pointer_to(Point p) { send(PointerMoved{p}); }
    // Moves the pointer, then presses and releases; the result is whether the release was
    // consumed.
    bool click(Point p) {
        pointer_to(p);
        send(PointerButton{0, ButtonState::Pressed});
        return send(PointerButton{0, ButtonState::Released});
    }
    bool send(const Event& event) {
        // A fresh context per event, so consumed reflects only this event.
        EventCtx ctx;
        state.handle_event(player, event, {}, ctx);
        return ctx.consumed;
    }
    bool key(std::variant<NamedKey, std::string> pressed) { return send(KeyEvent{std::move(pressed)}); }
};

// Only plain solid fills of exactly this colour count, which lets mark bars be found by colour.
std::vector<const Scene::Item*> fills_in(const Scene& scene, Color color) {
    std::vector<const Scene::Item*> found;
    for (const auto& item : scene.items())
        if (item.kind == Scene::Kind::Fill && !item.gradient && item.color == color) found.push_back(&item);
    return found;
}

// Exact match on a laid-out string, so a partial message does not count.
bool shows_text(const Scene& scene, std::string_view words) {
    for (const auto& layout : scene.texts())
        if (layout->text() == words) return true;
    return false;
}

// A playing video is no animation: its frames come when a picture does. The synthesized engine's
// pictures follow the clock, so the player names the time of the next; a resting player names
// nothing and asks for nothing.
TEST_F(PlayerFixture, AsksForAFrameOnlyWhenTheNextPictureIsDue) {
    layout();
    EXPECT_FALSE(player.needs_animation_frame()) << "nothing opened";
    EXPECT_FALSE(player.next_wake_deadline());
    ASSERT_TRUE(player.open(k_clip));
    sync();
    EXPECT_FALSE(player.needs_animation_frame()) << "opened streams wait paused";
    EXPECT_FALSE(player.next_wake_deadline());

    player.play();
    sync();
    EXPECT_TRUE(player.is_playing());
    EXPECT_FALSE(player.needs_animation_frame());
    const auto due = player.next_wake_deadline();
    ASSERT_TRUE(due);
    // At 30 pictures a second they are about 33.3 ms apart, so the next deadline lies at most 34
    // ms ahead.
    EXPECT_LE(*due - VideoPlayer::Clock::now(), milliseconds(34)) << "the next of 30 pictures a second";

    player.pause();
    sync();
    EXPECT_FALSE(player.needs_animation_frame());
    EXPECT_FALSE(player.next_wake_deadline());
}

// A playing video with its controls hidden redraws when the engine has a new picture, and only
// then: the synthesized engine makes one every 1/30 s, so some syncs come between two pictures.
TEST_F(PlayerFixture, APlayingVideoRedrawsOnlyForANewPicture) {
    layout();
    ASSERT_TRUE(player.open(k_clip));
    player.play();
    sync();
    ASSERT_TRUE(player.is_playing());
    ASSERT_FALSE(player.controls_visible());
    bool saw_a_sync_without_a_picture = false;
    // Stops at the first sync that brings no new picture, or after 10'000 tries.
    for (int i = 0; i < 10'000 && !saw_a_sync_without_a_picture; ++i) {
        const auto before = player.engine().latest_frame();
        // Clears the redraw flag so needs_redraw below reflects only this one sync.
        player.mark_drawn();
        sync();
        const auto after = player.engine().latest_frame();
        ASSERT_TRUE(before && after);
        // Sequence numbers differ only when the engine produced a new picture between the two
        // reads.
        const bool new_picture = after->sequence != before->sequence;
        EXPECT_EQ(player.needs_redraw(), new_picture);
        saw_a_sync_without_a_picture = !new_picture;
    }
    EXPECT_TRUE(saw_a_sync_without_a_picture);
}

TEST_F(PlayerFixture, SeekIsReportedAtOnceAndClampedToTheStream) {
    layout();
    ASSERT_TRUE(player.open(k_clip));
    player.play();
    sync();

    player.seek_to_ms(45'000);
    // The target is reported at once, before any sync lets the engine catch up.
    EXPECT_EQ(player.position_ms(), 45'000u);
    EXPECT_EQ(player.player_value(), 45'000);
    sync();
    // After a sync a playing stream may be past the target but never behind it.
    EXPECT_GE(player.position_ms(), 45'000u);

    player.seek_to_ms(10'000'000);
    // A target past the end is clamped to the synthesized stream's length.
    EXPECT_EQ(player.position_ms(), MediaEngine::k_synthesized_duration_ms);
}

TEST_F(PlayerFixture, SeekWithoutAStreamChangesNothing) {
    layout();
    player.seek_to_ms(30'000);
    // With nothing opened the seek is ignored and the position stays 0.
    EXPECT_EQ(player.position_ms(), 0u);
}

// The next picture of a playing video repaints the pixels it covers and nothing under it; the
// window then shows what drawing the whole player anew shows. Anything else repaints the player.
TEST_F(PlayerFixture, ANewPictureAloneRepaintsOnlyThePixelsItCovers) {
    // A fractional viewport, so the damage has to be rounded to whole pixels; the 642 × 362 window
    // holds it.
    state.set_viewport(640.4f, 360.6f);
    layout();
    ASSERT_TRUE(player.open(k_clip));
    player.play();
    sync();
    const Color background = Color::rgb8(9, 9, 9);
    const Rect whole{0, 0, 642, 362};
    OffscreenFrame window(642, 362);
    Scene shown = draw();
    // Paints the whole window once as the baseline the partial repaint builds on.
    window.repaint(shown, std::span(&whole, 1), background);
    player.mark_drawn();
    // The synthesized engine makes its next picture when the clock reaches it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!player.needs_redraw() && std::chrono::steady_clock::now() < limit) sync();
    ASSERT_TRUE(player.needs_redraw());

    std::vector<Rect> reported;
    player.collect_damage(reported);
    // tidy_damage fits the reported rectangles to whole pixels inside the window.
    const std::vector<Rect> damage = launch::tidy_damage(reported, whole, 1.0);
    EXPECT_EQ(damage, (std::vector<Rect>{Rect{0, 0, 640, 361}})) << "the picture's whole pixels";
    shown = draw();
    const raster::Stats stats = window.repaint(shown, damage, background);
    // Only the items inside the damage are drawn: the clip and the picture.
    EXPECT_EQ(stats.drawn, 2u) << "the clip and the picture, nothing under it";
    // A full repaint into a fresh frame is the reference; the partial repaint must match it pixel
    // for pixel.
    OffscreenFrame fresh(642, 362);
    fresh.repaint(shown, std::span(&whole, 1), background);
    int differ = 0;
    for (int y = 0; y < 362; ++y)
        for (int x = 0; x < 642; ++x)
            if (!(window.pixel(x, y) == fresh.pixel(x, y))) ++differ;
    EXPECT_EQ(differ, 0);

    player.mark_drawn();
    // Pausing shows the controls, so the damage widens to the player's full bounds with its
    // fractional width.
    player.pause();
    sync();
    ASSERT_TRUE(player.needs_redraw());
    reported.clear();
    player.collect_damage(reported);
    EXPECT_EQ(reported, (std::vector<Rect>{Rect{0, 0, double(640.4f), 361}})) << "the controls show: the whole player";
}

TEST_F(PlayerFixture, PictureIsTheEnginesBufferAtTheLaidOutSize) {
    layout();
    ASSERT_TRUE(player.open(k_clip));
    sync();
    auto frame = player.engine().latest_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 640u);
    EXPECT_EQ(frame->height, 360u);

    Scene scene = draw();
    ASSERT_EQ(scene.images().size(), 1u);
    // Pointer equality: the scene's image uses the frame's own pixel memory.
    EXPECT_EQ(scene.images()[0].pixels(), frame->pixels.get()) << "the frame was copied";

    state.set_viewport(320, 180);
    ASSERT_TRUE(state.compute());
    state.apply(player);
    // The engine follows the layout: after the resize its next frame is 320 wide.
    EXPECT_EQ(player.engine().latest_frame()->width, 320u);
}

TEST(SponsorMarkClamp, CutsMarksToTheTimeline) {
    struct Case {
        float start, end;
        std::optional<std::pair<double, double>> span;
    };
    // Marks are fractions of the timeline: start clamps to 0 and end to 1, e.g. -0.5..0.1 gives
    // 0..0.1; a span that is empty, reversed, past the end or NaN gives none.
    const Case cases[] = {
        {0.25f, 0.5f, std::pair{0.25, 0.5}}, {-0.5f, 0.1f, std::pair{0.0, double(0.1f)}},
        {0.0f, 30.0f, std::pair{0.0, 1.0}},  // a 30 s segment of a video said to last 1 s
        {1.5f, 2.0f, std::nullopt},          {0.6f, 0.4f, std::nullopt},
        {0.3f, 0.3f, std::nullopt},          {std::nanf(""), 0.5f, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoPlayer::clamp_mark({c.start, c.end, k_red}), c.span) << c.start << " … " << c.end;
}

TEST_F(PlayerFixture, MarksAreDrawnInsideTheTimeline) {
    layout();
    ASSERT_TRUE(player.open(k_clip));
    player.set_sponsor_marks(
        {{-0.2f, 0.1f, k_red}, {0.9f, 30.0f, k_green}, {2.0f, 3.0f, k_blue}, {0.5f, 0.4f, k_yellow}});
    sync();
    ASSERT_TRUE(player.controls_visible());
    const Scene scene = draw();
    const Rect track = player.timeline_rect();

    auto red = fills_in(scene, k_red);
    auto green = fills_in(scene, k_green);
    ASSERT_EQ(red.size(), 1u);
    ASSERT_EQ(green.size(), 1u);
    EXPECT_DOUBLE_EQ(red[0]->rect.x0, track.x0);
    // A tolerance, since the mark's 0.1 is a float scaled by the track width.
    EXPECT_NEAR(red[0]->rect.x1, track.x0 + 0.1 * track.width(), 1e-3);
    EXPECT_NEAR(green[0]->rect.x0, track.x0 + 0.9 * track.width(), 1e-3);
    EXPECT_DOUBLE_EQ(green[0]->rect.x1, track.x1);
    EXPECT_TRUE(fills_in(scene, k_blue).empty());
    EXPECT_TRUE(fills_in(scene, k_yellow).empty());
}

TEST_F(PlayerFixture, RefusedAddressShowsItsReasonInsteadOfTheLastPicture) {
    layout();
    ASSERT_TRUE(player.open(k_clip));
    player.play();
    sync();
    ASSERT_EQ(draw().images().size(), 1u);

    // A local file address is refused; its error text must replace the picture of the stream still
    // playing.
    auto refused = player.open("file:///etc/passwd");
    ASSERT_FALSE(refused);
    sync();
    ASSERT_TRUE(player.error_text());
    EXPECT_EQ(*player.error_text(), refused.error());
    // While the error shows, nothing animates and the controls stay hidden.
    EXPECT_FALSE(player.needs_animation_frame());
    EXPECT_FALSE(player.controls_visible());

    const Scene scene = draw();
    EXPECT_TRUE(scene.images().empty()) << "a frozen picture is still shown";
    EXPECT_TRUE(shows_text(scene, refused.error()));

    // A good stream afterwards plays again.
    ASSERT_TRUE(player.open(k_clip));
    sync();
    EXPECT_FALSE(player.error_text());
    EXPECT_EQ(draw().images().size(), 1u);
}

// Between two videos the player shows neither the last one's picture nor its controls, turns its
// wheel, and leaves the paused stream alone whatever the keys and the mouse ask.
TEST_F(PlayerFixture, WhileTheNextStreamIsFoundTheLastPictureGoesAndTheWheelTurns) {
    layout();
    ASSERT_TRUE(player.open(k_clip));
    // Seeking first leaves a position that is not 0, so any unwanted movement below would show.
    player.seek_to_ms(20'000);
    player.play();
    sync();
    ASSERT_EQ(draw().images().size(), 1u);

    // await_stream drops the picture and the controls and starts the loading wheel, which needs
    // animation frames.
    player.await_stream();
    sync();
    EXPECT_TRUE(player.awaiting_stream());
    EXPECT_FALSE(player.is_playing());
    EXPECT_FALSE(player.controls_visible());
    EXPECT_TRUE(player.needs_animation_frame());
    EXPECT_TRUE(player.needs_redraw());
    const Scene waiting = draw();
    EXPECT_TRUE(waiting.images().empty()) << "the last video's picture is still shown";
    bool wheel = false;
    // The wheel is drawn as a stroke, so any stroke item counts as the wheel.
    for (const auto& item : waiting.items()) wheel = wheel || item.kind == Scene::Kind::Stroke;
    EXPECT_TRUE(wheel);
    ASSERT_TRUE(player.accessibility());
    EXPECT_EQ(player.accessibility()->name, "Video player, loading");

    // None of the inputs below, from calls, keys or the pointer, may move or restart the paused
    // stream.
    const uint64_t paused_at = player.engine().position_ms();
    player.set_focus(true);
    player.play();
    player.toggle();
    key(NamedKey::Space);
    key(NamedKey::ArrowRight);
    click(Point{320, 180});
    player.seek_to_ms(60'000);
    sync();
    EXPECT_FALSE(player.is_playing()) << "the last video plays on under the next one's page";
    EXPECT_EQ(player.engine().position_ms(), paused_at);
    EXPECT_TRUE(draw().images().empty());

    // Opening a stream ends the waiting and playback works again.
    ASSERT_TRUE(player.open(k_clip));
    player.play();
    sync();
    EXPECT_FALSE(player.awaiting_stream());
    EXPECT_TRUE(player.is_playing());
    EXPECT_EQ(draw().images().size(), 1u);
}

TEST_F(PlayerFixture, SettingsMenuChoiceIsReportedAndShown) {
    layout();
    ASSERT_TRUE(player.open(k_clip));
    player.set_setting(
        {"resolution", "Resolution", {"1080p", "720p", "480p", "auto"}, 0, mavo_ui::icon::Glyph::Laptop, 1});
    sync();

    // The click must be consumed by the settings button and open the menu.
    EXPECT_TRUE(click(player.settings_button_rect().center()));
    ASSERT_TRUE(player.menu_open());
    const Rect menu = player.menu_rect();
    // The header row, then one row per option; the second option is "720p".
    EXPECT_TRUE(click({menu.center().x, menu.y0 + 8 + 32 + 36 + 18}));

    EXPECT_FALSE(player.menu_open());
    EXPECT_EQ(player.settings_entries()[0].selected, 1u);
    // take_setting_events drains the queue: the second call returns nothing.
    EXPECT_EQ(player.take_setting_events(), (std::vector<SettingEvent>{{"resolution", 1}}));
    EXPECT_TRUE(player.take_setting_events().empty());
    // The click that picks an option must not also toggle playback.
    EXPECT_FALSE(player.is_playing()) << "a menu click must not reach the picture";
}

TEST_F(PlayerFixture, SetSettingKeepsTheSelectionInRange) {
    // A selection of 7 among two options is clamped to the last index, 1.
    player.set_setting({"resolution", "Resolution", {"1080p", "720p"}, 7, mavo_ui::icon::Glyph::Laptop, 1});
    EXPECT_EQ(player.settings_entries()[0].selected, 1u);
    player.set_setting({"speed", "Speed", {"1x"}, 0, mavo_ui::icon::Glyph::None, 0});
    // Setting an existing key again replaces that entry in place: it stays second, the count stays
    // 2, and the selection becomes 0.
    player.set_setting({"resolution", "Resolution", {"1080p", "720p"}, 0, mavo_ui::icon::Glyph::Laptop, 1});
    ASSERT_EQ(player.settings_entries().size(), 2u);
    EXPECT_EQ(player.settings_entries()[0].key, "speed");
    EXPECT_EQ(player.settings_entries()[1].selected, 0u);
}

TEST_F(PlayerFixture, KeysControlPlaybackOnlyWhileFocused) {
    layout();
    ASSERT_TRUE(player.open(k_clip));
    player.seek_to_ms(20'000);
    sync();

    // Without focus the key is not consumed and playback does not change.
    EXPECT_FALSE(key(NamedKey::Space));
    EXPECT_FALSE(player.is_playing());

    player.set_focus(true);
    struct Step {
        std::variant<NamedKey, std::string> key;
        bool playing;
        std::optional<uint64_t> position;  // none once the clock has run
    };
    // Arrows move by 5 s here, 20 → 25 → 20 → 15 s; "k", "K" and Space toggle playback, and
    // positions go unchecked once the clock runs.
    const Step steps[] = {
        {NamedKey::ArrowRight, false, 25'000},  {NamedKey::ArrowLeft, false, 20'000},
        {NamedKey::ArrowLeft, false, 15'000},   {std::string("k"), true, std::nullopt},
        {NamedKey::Space, false, std::nullopt}, {std::string("K"), true, std::nullopt},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(key(step.key));
        EXPECT_EQ(player.is_playing(), step.playing);
        if (step.position) {
            EXPECT_EQ(player.position_ms(), *step.position);
        }
    }
    player.pause();
    // Stepping back 5 s from 2 s stops at 0 instead of going below the start.
    player.seek_to_ms(2'000);
    EXPECT_TRUE(key(NamedKey::ArrowLeft));
    EXPECT_EQ(player.position_ms(), 0u) << "seeking back stops at the start";
}

TEST_F(PlayerFixture, ClicksOnTheControlsAndTheTimeline) {
    layout();
    ASSERT_TRUE(player.open(k_clip));
    sync();

    // Clicking play also gives the player focus; a click on the picture then pauses.
    EXPECT_TRUE(click(player.play_button_rect().center()));
    EXPECT_TRUE(player.is_playing());
    EXPECT_TRUE(player.is_focused());
    EXPECT_TRUE(click(player.bounds().center()));
    EXPECT_FALSE(player.is_playing());

    const Rect track = player.timeline_rect();
    // A click a quarter of the way along the track seeks to a quarter of the duration, within 1
    // ms.
    EXPECT_TRUE(click({track.x0 + track.width() * 0.25, track.center().y}));
    EXPECT_NEAR(double(player.position_ms()), 0.25 * MediaEngine::k_synthesized_duration_ms, 1.0);
    // A click outside the player's bounds is not consumed.
    EXPECT_FALSE(click({-5, -5})) << "outside the player";
}

TEST_F(PlayerFixture, ControlsHideOverAPlayingVideoUnlessPinned) {
    layout();
    ASSERT_TRUE(player.open(k_clip));
    const auto start = VideoPlayer::Clock::now();
    // Explicit times let the test move the clock: 5 s on the controls hide, a pause shows them at
    // once, and pinned mode keeps them up at 20 s.
    sync({start});
    player.play();
    player.reveal_controls();
    EXPECT_TRUE(player.controls_visible());

    sync({start + std::chrono::seconds(5)});
    EXPECT_FALSE(player.controls_visible());
    player.pause();
    EXPECT_TRUE(player.controls_visible()) << "a paused video keeps its controls";

    player.play();
    player.set_player_option(k_mode_pinned_controls);
    sync({start + std::chrono::seconds(20)});
    EXPECT_TRUE(player.controls_visible());
}

// A window asleep until woken still shows a real stream picture by picture: each one the decoder
// hands over wakes it through the handle of the window that syncs the player, and nothing else
// needs to ask.
TEST(VideoPlayerRealEngine, EachDecodedPictureWakesTheWindowThatSyncsIt) {
    media_test::ClipServer server{{{"/clip.webm", media_test::moving_clip()}}};
    VideoPlayer player = VideoPlayer::with_engine(media_test::quiet_engine());
    mavo::doc::Document document;
    std::mutex mutex;
    std::condition_variable woken;
    const wake::WakeHandle wake;
    // The waker takes and drops the mutex before notifying, so a wake cannot fall between the
    // waiter's check and its wait.
    wake.set_waker([&] {
        { std::lock_guard lock(mutex); }
        woken.notify_all();
    });
    const auto frame = [&] {
        (void)wake.take_pending();
        player.sync(document, SyncCtx{VideoPlayer::Clock::now(), nullptr, &wake});
    };

    // One sync before opening hands the player the wake handle.
    frame();
    ASSERT_TRUE(player.open(server.url("/clip.webm")));
    player.play();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (player.pictures_shown() < 30 && player.playback_state() != PlaybackState::Ended) {
        std::unique_lock lock(mutex);
        // Waits until a wake is pending or 30 s have passed; take_pending as the predicate also
        // consumes the wake, and a timeout ends the loop so the final check reports it.
        if (!woken.wait_until(lock, deadline, [&] { return wake.take_pending(); })) break;
        lock.unlock();
        player.sync(document, SyncCtx{VideoPlayer::Clock::now(), nullptr, &wake});
        // Once pictures are flowing, a playing stream must not ask for timed frames.
        if (player.pictures_shown() > 0 && player.is_playing()) {
            EXPECT_FALSE(player.needs_animation_frame()) << "pictures come as news, not on a timer";
        }
    }
    EXPECT_GE(player.pictures_shown(), 30u);
}

// The real decoder takes a while to get to a new position; the player answers the target
// meanwhile, so nothing that reads the position sees the old place after a seek.
TEST(VideoPlayerRealEngine, PositionNeverFallsBehindTheSeekTarget) {
    media_test::ClipServer server{{{"/clip.webm", media_test::moving_clip()}}};
    VideoPlayer player = VideoPlayer::with_engine(media_test::quiet_engine());
    mavo::doc::Document document;
    // Syncs every 5 ms until the condition holds; false after 20 s.
    auto until = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(milliseconds(5));
            player.sync(document, {});
        }
        return true;
    };

    ASSERT_TRUE(player.open(server.url("/clip.webm")));
    player.play();
    // Waits for a first picture and a known duration so the seek has a stream to land in.
    ASSERT_TRUE(until([&] { return player.engine().latest_frame() && player.duration_ms(); }));

    player.seek_to_ms(2'000);
    EXPECT_EQ(player.position_ms(), 2'000u);
    // Tracks the lowest position seen while the decoder catches up; it ends past 2.2 s or at the
    // end of the clip.
    uint64_t lowest = player.position_ms();
    ASSERT_TRUE(until([&] {
        lowest = std::min(lowest, player.position_ms());
        return player.position_ms() > 2'200 || player.playback_state() == PlaybackState::Ended;
    }));
    EXPECT_GE(lowest, 2'000u);
}

// GStreamer may still be starting when the first stream is opened (seconds, the first time after
// a plugin update): the player shows it is loading, and what is pressed meanwhile holds once the
// stream has loaded.
TEST(VideoPlayerRealEngine, WhatIsPressedWhileTheEngineStartsHolds) {
    media_test::ClipServer server{{{"/clip.webm", media_test::moving_clip()}}};
    ASSERT_TRUE(media::engine::ensure_gstreamer());
    struct Presses {
        const char* name;
        std::vector<NamedKey> keys;
        bool playing;
        uint64_t position_ms;
    };
    const Presses cases[] = {
        {"nothing", {}, true, 0},
        {"pause", {NamedKey::Space}, false, 0},
        {"pause and play again", {NamedKey::Space, NamedKey::Space}, true, 0},
        {"forward", {NamedKey::ArrowRight}, true, 1'000},
        {"pause, then forward twice", {NamedKey::Space, NamedKey::ArrowRight, NamedKey::ArrowRight}, false, 2'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the engine's start so the stream stays loading while the keys are pressed;
        // released further down.
        media::engine::hold_gstreamer_start(true);
        TextRenderer text;
        State state{640, 360};
        mavo::doc::Document document;
        // A 1 s seek step, so one right arrow moves 1'000 ms.
        VideoPlayer player(media_test::quiet_engine(), PlayerSettings{.seek_step_ms = 1'000});
        state.build(player, Theme::dark(), text);
        ASSERT_TRUE(state.compute());
        state.apply(player);
        player.set_focus(true);
        // As the application does when the stream's address arrives.
        ASSERT_TRUE(player.open(server.url("/clip.webm")));
        player.play();
        player.sync(document, {});
        EXPECT_TRUE(player.needs_animation_frame()) << "the wheel turns";
        EXPECT_EQ(player.accessibility()->name, "Video player, loading");
        for (NamedKey key : c.keys) {
            EventCtx ctx;
            state.handle_event(player, KeyEvent{key}, {}, ctx);
            EXPECT_TRUE(ctx.consumed);
            player.sync(document, {});
        }
        // loading_to_play records the wanted state: play() asks to play and each Space flips it.
        EXPECT_EQ(player.loading_to_play(), c.playing);
        EXPECT_EQ(player.position_ms(), c.position_ms);
        EXPECT_EQ(player.playback_state(), PlaybackState::Loading);

        media::engine::hold_gstreamer_start(false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(player.pictures_shown() > 0 && player.playback_state() != PlaybackState::Loading) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
            player.sync(document, {});
        }
        ASSERT_GT(player.pictures_shown(), 0u);
        EXPECT_EQ(player.is_playing(), c.playing);
        // At least the target, since a playing stream may already have moved on.
        EXPECT_GE(player.position_ms(), c.position_ms);
        if (!c.playing) {
            // A paused stream must show the picture at the target, within 40 ms.
            EXPECT_NEAR(double(player.engine().latest_frame()->pts_ms), double(c.position_ms), 40);
        }
    }
}

}  // namespace
}  // namespace mavo_ui::widget::video_player
