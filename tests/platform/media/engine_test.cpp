/*
 * Drives the real media engine against clips served by the ClipServer fixture: playback from the
 * network, end of stream, seeks, target sizes, pixel byte order, replacing a stream and failing
 * streams. Each test opens a URL, asks for play, pause or seek, then uses Watch::until to wait for
 * a condition on latest_frame, playback_state, position_ms or duration_ms. The RealEngine fixture
 * builds its server, engine and watch in that order for each test, and the watch refers to the
 * engine. Rising frame sequence numbers tell a new picture from the one already held.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/media/engine.h"
#include "tests/support/media/media_fixtures.h"

namespace {

using media::engine::EngineEvent;
using media::engine::Frame;
using media::engine::MediaEngine;
using media::engine::PlaybackState;
namespace event = media::engine::event;
using media_test::ClipServer;
using media_test::News;
using media_test::Watch;

// Returns the latest frame only if its sequence is above the given one. An older frame yields
// nullopt, so callers wait for a picture newer than one they have seen.
std::optional<Frame> frame_after(const MediaEngine& engine, uint64_t sequence) {
    auto frame = engine.latest_frame();
    if (frame && frame->sequence > sequence) return frame;
    return std::nullopt;
}

// The colour bytes of one pixel as red, green, blue.
std::array<int, 3> rgb_at(const Frame& frame, uint32_t x, uint32_t y) {
    // Four bytes per pixel. Rows start stride bytes apart, and stride may exceed width times four.
    const uint8_t* p = frame.pixels.get() + size_t(y) * frame.stride + x * 4;
    // In BGRx order the bytes are blue, green, red, pad; otherwise the first byte is padding and
    // red, green, blue follow.
    if (media::engine::k_frame_is_bgrx) return {p[2], p[1], p[0]};
    return {p[1], p[2], p[3]};
}

class RealEngine : public ::testing::Test {
protected:
    // The garbage path serves 4096 'x' bytes, which are not a video.
    ClipServer server{{{"/clip.webm", media_test::moving_clip()},
                       {"/red.webm", media_test::red_clip()},
                       {"/garbage.webm", std::string(4096, 'x')}}};
    MediaEngine engine = media_test::quiet_engine();
    Watch watch{engine, {}};
};

TEST_F(RealEngine, PlaysAClipFromTheNetwork) {
    EXPECT_TRUE(engine.real_decode());
    ASSERT_TRUE(engine.open(server.url("/clip.webm")));
    engine.play();

    ASSERT_TRUE(watch.until([&] { return engine.latest_frame() && engine.duration_ms(); }));
    Frame frame = *engine.latest_frame();
    EXPECT_EQ(frame.width, 160u);
    EXPECT_EQ(frame.height, 120u);
    // The stride may include padding, so the frame's bytes span stride times height rather than
    // width times four times height.
    EXPECT_GE(frame.stride, 160u * 4);
    EXPECT_EQ(frame.bytes().size(), size_t(frame.stride) * 120);

    auto* duration = watch.first<event::Duration>();
    ASSERT_NE(duration, nullptr);
    // About 3000 ms, within 100 ms.
    EXPECT_NEAR(double(duration->ms), 3000, 100);
    EXPECT_EQ(engine.duration_ms(), duration->ms);
    EXPECT_TRUE(watch.saw_state(PlaybackState::Loading));
    EXPECT_TRUE(watch.saw_state(PlaybackState::Playing));
    EXPECT_EQ(engine.playback_state(), PlaybackState::Playing);
    EXPECT_EQ(watch.first_error(), nullptr);
}

TEST_F(RealEngine, NewPicturesCarryNewSequenceNumbers) {
    ASSERT_TRUE(engine.open(server.url("/clip.webm")));
    engine.play();
    std::set<uint64_t> sequences;
    std::set<uint64_t> pictures;
    // Five distinct sequence numbers and at least two distinct checksums show that new sequences
    // come with pictures that actually change.
    ASSERT_TRUE(watch.until([&] {
        if (auto frame = engine.latest_frame()) {
            sequences.insert(frame->sequence);
            pictures.insert(media_test::checksum(*frame));
        }
        return sequences.size() >= 5;
    }));
    EXPECT_GE(pictures.size(), 2u);
}

// A reader that looks only when told (a window asleep until woken) still sees the stream load,
// every picture worth showing and the end: nothing it must act on comes unannounced.
TEST_F(RealEngine, ItsAnnouncementsAloneCarryAReaderToTheEnd) {
    News news;
    engine.on_news(news.notifier());
    ASSERT_TRUE(engine.open(server.url("/clip.webm")));
    engine.play();

    // Gives 30 seconds in all. The loop ends on an EndOfStream event or when a wait runs out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::set<uint64_t> pictures;
    bool ended = false;
    while (!ended && news.wait(deadline)) {
        // The engine is polled only after news arrives, so any event that is missed goes unseen.
        for (const EngineEvent& e : engine.poll()) ended |= std::holds_alternative<event::EndOfStream>(e);
        if (auto frame = engine.latest_frame()) {
            pictures.insert(frame->sequence);
            EXPECT_NE(frame->ready_at, std::chrono::steady_clock::time_point{});
        }
    }
    EXPECT_TRUE(ended) << "the end of the stream was announced";
    // The clip holds 90; a loaded machine may drop some, but not the run of them.
    EXPECT_GE(pictures.size(), 30u);
}

TEST_F(RealEngine, PlaysToTheEndAndReportsIt) {
    ASSERT_TRUE(engine.open(server.url("/clip.webm")));
    engine.play();
    ASSERT_TRUE(watch.until([&] { return watch.first<event::EndOfStream>() != nullptr; }));
    EXPECT_EQ(engine.playback_state(), PlaybackState::Ended);
    ASSERT_TRUE(engine.duration_ms());
    // At the end, the position equals the duration.
    EXPECT_EQ(engine.position_ms(), *engine.duration_ms());

    // Playing again starts over.
    engine.play();
    // Playing after the end switches to Playing and rewinds to 0 at once, before any poll.
    EXPECT_EQ(engine.playback_state(), PlaybackState::Playing);
    EXPECT_EQ(engine.position_ms(), 0u);
}

TEST_F(RealEngine, SeekWhilePausedShowsThePictureAtTheTarget) {
    ASSERT_TRUE(engine.open(server.url("/clip.webm")));
    // Opened without play, the stream settles Paused with its first picture.
    ASSERT_TRUE(watch.until([&] { return engine.playback_state() == PlaybackState::Paused && engine.latest_frame(); }));
    uint64_t before = engine.latest_frame()->sequence;

    engine.seek(2000);
    // The position reports the target at once, before the new picture arrives.
    EXPECT_EQ(engine.position_ms(), 2000u);
    ASSERT_TRUE(watch.until([&] { return frame_after(engine, before).has_value(); }));
    EXPECT_NEAR(double(engine.latest_frame()->pts_ms), 2000, 40);
    EXPECT_EQ(engine.playback_state(), PlaybackState::Paused);
}

TEST_F(RealEngine, SeekBeforeTheStreamHasLoadedWaitsForIt) {
    ASSERT_TRUE(engine.open(server.url("/clip.webm")));
    engine.seek(1500);
    EXPECT_EQ(engine.position_ms(), 1500u);
    ASSERT_TRUE(watch.until([&] { return engine.latest_frame().has_value(); }));
    // The first picture shown is the one at the target, not the stream's opening picture.
    EXPECT_NEAR(double(engine.latest_frame()->pts_ms), 1500, 40);
    EXPECT_EQ(engine.playback_state(), PlaybackState::Paused);
}

TEST_F(RealEngine, PauseStopsThePlayingState) {
    ASSERT_TRUE(engine.open(server.url("/clip.webm")));
    engine.play();
    ASSERT_TRUE(watch.until([&] { return engine.position_ms() > 300; }));
    engine.pause();
    // Pause changes the state at once; the watch then waits to see Paused reported as well.
    EXPECT_EQ(engine.playback_state(), PlaybackState::Paused);
    ASSERT_TRUE(watch.until([&] { return watch.saw_state(PlaybackState::Paused); }));
    uint64_t held = engine.position_ms();
    EXPECT_LT(held, 3000u);
}

TEST_F(RealEngine, PicturesComeAtTheTargetSizeWithTheirAspectKept) {
    // The target size is set before opening, so the first picture already comes scaled. 160x120
    // becomes exactly 80x60.
    engine.set_target_size(80, 60);
    ASSERT_TRUE(engine.open(server.url("/clip.webm")));
    engine.play();
    ASSERT_TRUE(watch.until([&] { return engine.latest_frame().has_value(); }));
    EXPECT_EQ(engine.latest_frame()->width, 80u);
    EXPECT_EQ(engine.latest_frame()->height, 60u);

    // A square box around a 4:3 picture: bars above and below, the picture in the middle.
    engine.set_target_size(64, 64);
    // From the start again: on a busy machine the first picture may have come near the clip's end.
    engine.seek(0);
    ASSERT_TRUE(watch.until([&] {
        auto frame = engine.latest_frame();
        return frame && frame->width == 64 && frame->height == 64;
    }));
    Frame square = *engine.latest_frame();
    // A 4:3 picture fits a 64x64 box as 64x48, leaving 8 black rows above and below, so rows 0 and
    // 63 are black at column 32.
    EXPECT_EQ(rgb_at(square, 32, 0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(rgb_at(square, 32, 63), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(RealEngine, PixelsAreInCairosByteOrder) {
    ASSERT_TRUE(engine.open(server.url("/red.webm")));
    ASSERT_TRUE(watch.until([&] { return engine.latest_frame().has_value(); }));
    auto [r, g, b] = rgb_at(*engine.latest_frame(), 32, 24);
    EXPECT_GT(r, 200);
    EXPECT_LT(g, 60);
    EXPECT_LT(b, 60);
}

TEST_F(RealEngine, OpeningAnotherStreamReplacesTheFirst) {
    ASSERT_TRUE(engine.open(server.url("/clip.webm")));
    engine.play();
    ASSERT_TRUE(watch.until([&] { return engine.latest_frame() && engine.duration_ms(); }));
    uint64_t last = engine.latest_frame()->sequence;

    // Events from the first stream are cleared before the second is opened.
    watch.events.clear();
    ASSERT_TRUE(engine.open(server.url("/red.webm")));
    // Opening drops the old picture and duration at once.
    EXPECT_FALSE(engine.latest_frame().has_value());
    EXPECT_FALSE(engine.duration_ms().has_value());
    // frame_after requires a sequence above the first stream's last one, so sequence numbers keep
    // rising across streams.
    ASSERT_TRUE(watch.until([&] { return frame_after(engine, last) && engine.duration_ms(); }));
    EXPECT_EQ(engine.latest_frame()->width, 64u);
    EXPECT_NEAR(double(*engine.duration_ms()), 1000, 100);
    // The new stream settles Paused even though the first one was playing.
    EXPECT_EQ(engine.playback_state(), PlaybackState::Paused);
}

TEST_F(RealEngine, AFrameOutlivesTheEngine) {
    std::optional<Frame> kept;
    {
        MediaEngine own = media_test::quiet_engine();
        Watch own_watch{own, {}};
        ASSERT_TRUE(own.open(server.url("/red.webm")));
        own.play();
        ASSERT_TRUE(own_watch.until([&] { return own.latest_frame().has_value(); }));
        // The frame is copied out before the engine and its watch are destroyed at the end of the
        // block.
        kept = own.latest_frame();
    }
    EXPECT_GT(rgb_at(*kept, 10, 10)[0], 200);
}

struct BrokenStream {
    const char* name;
    const char* path;
};
// Makes gtest print the parameter as its path.
void PrintTo(const BrokenStream& stream, std::ostream* out) { *out << stream.path; }

class RealEngineFailure : public RealEngine, public ::testing::WithParamInterface<BrokenStream> {};

TEST_P(RealEngineFailure, ReportsAnErrorInsteadOfWaiting) {
    ASSERT_TRUE(engine.open(server.url(GetParam().path)));
    engine.play();
    ASSERT_TRUE(watch.until([&] { return watch.first_error() != nullptr; }));
    EXPECT_FALSE(watch.first_error()->text.empty());
    EXPECT_EQ(engine.playback_state(), PlaybackState::Failed);
    EXPECT_FALSE(engine.latest_frame().has_value());

    // The engine is still usable afterwards.
    ASSERT_TRUE(engine.open(server.url("/red.webm")));
    ASSERT_TRUE(watch.until([&] { return engine.latest_frame().has_value(); }));
}

// Names each instance by the name field, for example
// Streams/RealEngineFailure.ReportsAnErrorInsteadOfWaiting/NotFound.
INSTANTIATE_TEST_SUITE_P(Streams, RealEngineFailure,
                         ::testing::Values(BrokenStream{"NotFound", "/missing.webm"},
                                           BrokenStream{"NotAVideo", "/garbage.webm"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// An engine that never opened returns no events, no frame and the Idle state. Play and seek change
// nothing, so the position stays 0.
TEST(RealEngineLifetime, DroppingAnEngineThatNeverOpenedIsHarmless) {
    MediaEngine engine = media_test::quiet_engine();
    EXPECT_TRUE(engine.poll().empty());
    EXPECT_FALSE(engine.latest_frame().has_value());
    EXPECT_EQ(engine.playback_state(), PlaybackState::Idle);
    engine.play();
    engine.seek(1000);
    EXPECT_EQ(engine.position_ms(), 0u);
}

}  // namespace
