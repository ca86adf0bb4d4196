// The real decoder while GStreamer is still starting: a stream opened then waits for the start
// without holding its caller, keeps what was asked of it meanwhile, and loads once the start
// has ended; an engine dropped meanwhile goes without waiting.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/media/engine.h"
#include "platform/media/gst_setup.h"
#include "tests/support/media/media_fixtures.h"

namespace {

using media::engine::MediaEngine;
using media::engine::PlaybackState;
using media_test::ClipServer;
using media_test::Watch;

// Keeps GStreamer's start looking unfinished to engines for the fixture's life.
struct StartHeld {
    // Holds the start on construction; destruction calls release, which calls
    // hold_gstreamer_start(false) again even after an earlier release.
    StartHeld() { media::engine::hold_gstreamer_start(true); }
    ~StartHeld() { release(); }
    void release() { media::engine::hold_gstreamer_start(false); }
};

enum class Ask { Play, Pause, Seek1500 };

// One case: the asks made while the start is held, the state the stream must settle in, and the
// position expected before and after loading.
struct WhileStarting {
    const char* name;
    std::vector<Ask> asked;
    PlaybackState settles_in;
    // Where the stream stands before it has loaded, and no picture before it is shown.
    uint64_t position_ms;
};

TEST(EngineWhileGStreamerStarts, KeepsWhatWasAskedAndLoadsOnceStarted) {
    ClipServer server{{{"/clip.webm", media_test::moving_clip()}}};
    // GStreamer must already be up before any case holds its start.
    ASSERT_TRUE(media::engine::ensure_gstreamer());
    // Play then pause ends with no play request, so that case settles Paused. A seek sets the
    // position to 1500 before anything has loaded.
    const WhileStarting cases[] = {
        {"opened alone", {}, PlaybackState::Paused, 0},
        {"play", {Ask::Play}, PlaybackState::Playing, 0},
        {"play, then pause", {Ask::Play, Ask::Pause}, PlaybackState::Paused, 0},
        {"seek", {Ask::Seek1500}, PlaybackState::Paused, 1500},
        {"play and seek", {Ask::Play, Ask::Seek1500}, PlaybackState::Playing, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case holds the start afresh; the hold ends at the latest when the iteration's scope
        // closes.
        StartHeld held;
        media_test::News news;
        MediaEngine engine = media_test::quiet_engine();
        engine.on_news(news.notifier());
        Watch watch{engine, {}};
        ASSERT_TRUE(engine.open(server.url("/clip.webm")));
        for (Ask ask : c.asked) {
            if (ask == Ask::Play) engine.play();
            if (ask == Ask::Pause) engine.pause();
            if (ask == Ask::Seek1500) engine.seek(1500);
        }
        // The expected state follows whether the last play or pause asked for playing.
        const bool wants_playing = c.settles_in == PlaybackState::Playing;
        EXPECT_EQ(engine.play_requested(), wants_playing);
        // Polls while the start is held must leave the stream Loading, with no picture yet.
        for (int i = 0; i < 3; ++i) (void)engine.poll();
        EXPECT_EQ(engine.playback_state(), PlaybackState::Loading);
        EXPECT_FALSE(engine.latest_frame().has_value());
        EXPECT_EQ(engine.position_ms(), c.position_ms);

        (void)news.wait(std::chrono::steady_clock::now());
        held.release();
        // Waits up to 20 seconds for the engine to announce something after the release.
        EXPECT_TRUE(news.wait(std::chrono::steady_clock::now() + std::chrono::seconds(20)))
            << "the stream's loading is announced once the start has ended";
        ASSERT_TRUE(watch.until([&] { return engine.latest_frame() && engine.playback_state() == c.settles_in; }));
        const double shown_ms = double(engine.latest_frame()->pts_ms);
        // Allows 40 ms: for a 1500 ms seek, a first picture at 1460 ms or later passes.
        EXPECT_GE(shown_ms + 40, double(c.position_ms));
        if (wants_playing) {
            EXPECT_TRUE(watch.until([&] {
                // Playing must move at least 300 ms past the start position, unless the clip ends
                // first.
                return engine.position_ms() >= c.position_ms + 300 || engine.playback_state() == PlaybackState::Ended;
            })) << "the stream really plays";
        } else {
            // A stream that settles paused must show the picture within 40 ms of its position.
            EXPECT_NEAR(shown_ms, double(c.position_ms), 40);
        }
        EXPECT_EQ(engine.play_requested(), wants_playing);
        EXPECT_EQ(watch.first_error(), nullptr);
    }
}

TEST(EngineWhileGStreamerStarts, AnEngineDroppedMeanwhileGoesWithoutWaiting) {
    ClipServer server{{{"/clip.webm", media_test::moving_clip()}}};
    ASSERT_TRUE(media::engine::ensure_gstreamer());
    StartHeld held;
    media_test::News news;
    {
        // The engine is destroyed inside this block while the start is still held, with a play and
        // a seek pending.
        MediaEngine engine = media_test::quiet_engine();
        engine.on_news(news.notifier());
        ASSERT_TRUE(engine.open(server.url("/clip.webm")));
        engine.play();
        engine.seek(1000);
    }
    held.release();
    // The news counter must stay at zero once the start is released after the engine is gone.
    EXPECT_EQ(news.count(), 0u) << "nothing is told to an engine that has gone";

    // The start itself is whole: the next engine plays.
    MediaEngine next = media_test::quiet_engine();
    // held still exists but was released above, so this engine opens after the start has ended.
    Watch watch{next, {}};
    ASSERT_TRUE(next.open(server.url("/clip.webm")));
    next.play();
    ASSERT_TRUE(watch.until([&] { return next.latest_frame().has_value(); }));
}

// The stream that waits for the start is the last one opened; a refused address opened after
// it leaves none waiting.
TEST(EngineWhileGStreamerStarts, OnlyTheLastStreamOpenedLoads) {
    ClipServer server{{{"/clip.webm", media_test::moving_clip()}, {"/red.webm", media_test::red_clip()}}};
    ASSERT_TRUE(media::engine::ensure_gstreamer());
    {
        StartHeld held;
        MediaEngine engine = media_test::quiet_engine();
        Watch watch{engine, {}};
        ASSERT_TRUE(engine.open(server.url("/clip.webm")));
        engine.play();
        // The file address is refused, and the earlier stream must not load either.
        EXPECT_FALSE(engine.open("file:///etc/passwd"));
        held.release();
        // Gives one second for a picture that must not come.
        EXPECT_FALSE(watch.until([&] { return engine.latest_frame().has_value(); }, std::chrono::seconds(1)))
            << "the stream opened before the refused address loaded after all";
        EXPECT_EQ(engine.playback_state(), PlaybackState::Failed);
    }
    StartHeld held;
    MediaEngine engine = media_test::quiet_engine();
    Watch watch{engine, {}};
    ASSERT_TRUE(engine.open(server.url("/clip.webm")));
    // Both opens succeed while the start is held; only the second stream should load.
    ASSERT_TRUE(engine.open(server.url("/red.webm")));
    held.release();
    ASSERT_TRUE(watch.until([&] { return engine.latest_frame() && engine.duration_ms(); }));
    // The first clip is 160 wide and about 3000 ms long, so a width of 64 and a duration near 1000
    // ms identify the red clip.
    EXPECT_EQ(engine.latest_frame()->width, 64u) << "the red clip, not the first one";
    EXPECT_NEAR(double(*engine.duration_ms()), 1000, 100);
}

}  // namespace
