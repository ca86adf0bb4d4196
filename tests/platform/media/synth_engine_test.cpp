#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/media/engine.h"
#include "tests/support/media/media_fixtures.h"

namespace {

using media::engine::EngineEvent;
using media::engine::MediaEngine;
using media::engine::PlaybackState;
namespace event = media::engine::event;
using media_test::Watch;

constexpr const char* k_clip = "https://clips.example.org/demo.webm";
constexpr uint64_t k_length = MediaEngine::k_synthesized_duration_ms;

class SynthesizedEngine : public ::testing::Test {
protected:
    MediaEngine engine = MediaEngine::new_synthesized();
    Watch watch{engine, {}};
};

// Its pictures follow the clock and are announced by no thread: while playing it says when the
// next is due, and a reader woken then finds a new one.
TEST_F(SynthesizedEngine, WhilePlayingItTellsWhenTheNextPictureIsDue) {
    EXPECT_FALSE(engine.next_picture_due()) << "nothing is due before a stream opens";
    ASSERT_TRUE(engine.open(k_clip));
    EXPECT_FALSE(engine.next_picture_due()) << "nor while paused";

    engine.play();
    const auto before = engine.latest_frame()->sequence;
    const auto due = engine.next_picture_due();
    ASSERT_TRUE(due);
    const auto now = std::chrono::steady_clock::now();
    EXPECT_LE(*due - now, std::chrono::milliseconds(34)) << "at most one 1/30 s step away";
    while (std::chrono::steady_clock::now() < *due) std::this_thread::sleep_until(*due);
    (void)engine.poll();
    EXPECT_GT(engine.latest_frame()->sequence, before);

    engine.pause();
    EXPECT_FALSE(engine.next_picture_due());
}

TEST_F(SynthesizedEngine, LoadsAtOnceLikeABufferedStream) {
    EXPECT_FALSE(engine.real_decode());
    ASSERT_TRUE(engine.open(k_clip));
    auto events = engine.poll();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<event::StateChanged>(events[0]).state, PlaybackState::Loading);
    EXPECT_EQ(std::get<event::Buffering>(events[1]).percent, 100);
    EXPECT_EQ(std::get<event::Duration>(events[2]).ms, k_length);
    EXPECT_EQ(std::get<event::StateChanged>(events[3]).state, PlaybackState::Paused);

    auto frame = engine.latest_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 640u);
    EXPECT_EQ(frame->height, 360u);
    EXPECT_EQ(engine.position_ms(), 0u);
    EXPECT_EQ(engine.buffering_percent(), 100);
}

TEST_F(SynthesizedEngine, PicturesChangeWhilePlaying) {
    ASSERT_TRUE(engine.open(k_clip));
    engine.play();
    EXPECT_EQ(engine.playback_state(), PlaybackState::Playing);
    std::set<uint64_t> pictures;
    ASSERT_TRUE(watch.until([&] {
        pictures.insert(media_test::checksum(*engine.latest_frame()));
        return pictures.size() >= 3;
    }));
    EXPECT_GT(engine.position_ms(), 0u);
}

TEST_F(SynthesizedEngine, AFrameHeldByTheReaderNeverChanges) {
    ASSERT_TRUE(engine.open(k_clip));
    auto held = *engine.latest_frame();
    uint64_t before = media_test::checksum(held);
    engine.play();
    std::set<uint64_t> sequences;
    ASSERT_TRUE(watch.until([&] {
        sequences.insert(engine.latest_frame()->sequence);
        return sequences.size() >= 6;
    }));
    EXPECT_EQ(media_test::checksum(held), before);
}

TEST_F(SynthesizedEngine, SeekMovesThePositionAndThePicture) {
    ASSERT_TRUE(engine.open(k_clip));
    auto start = *engine.latest_frame();
    engine.seek(45'000);
    EXPECT_EQ(engine.position_ms(), 45'000u);
    auto moved = *engine.latest_frame();
    EXPECT_GT(moved.sequence, start.sequence);
    EXPECT_EQ(moved.pts_ms, 45'000u);
    EXPECT_NE(media_test::checksum(moved), media_test::checksum(start));

    engine.seek(k_length + 10'000);
    EXPECT_EQ(engine.position_ms(), k_length);
}

TEST_F(SynthesizedEngine, PauseHoldsThePosition) {
    ASSERT_TRUE(engine.open(k_clip));
    engine.seek(30'000);
    engine.play();
    ASSERT_TRUE(watch.until([&] { return engine.position_ms() > 30'000; }));
    engine.pause();
    uint64_t held = engine.position_ms();
    EXPECT_EQ(engine.playback_state(), PlaybackState::Paused);
    watch.until([] { return true; });
    EXPECT_EQ(engine.position_ms(), held);
}

TEST_F(SynthesizedEngine, EndsAtItsDurationAndCanStartOver) {
    ASSERT_TRUE(engine.open(k_clip));
    engine.seek(k_length - 60);
    engine.play();
    ASSERT_TRUE(watch.until([&] { return watch.first<event::EndOfStream>() != nullptr; }));
    EXPECT_EQ(engine.playback_state(), PlaybackState::Ended);
    EXPECT_EQ(engine.position_ms(), k_length);

    engine.play();
    EXPECT_EQ(engine.playback_state(), PlaybackState::Playing);
    // Playing again after the end starts over rather than staying at the end.
    EXPECT_LT(engine.position_ms(), k_length / 2);
}

TEST_F(SynthesizedEngine, DrawsAtTheTargetSize) {
    engine.set_target_size(320, 180);
    ASSERT_TRUE(engine.open(k_clip));
    EXPECT_EQ(engine.latest_frame()->width, 320u);
    EXPECT_EQ(engine.latest_frame()->height, 180u);

    engine.set_target_size(0, 0);
    engine.poll();
    EXPECT_EQ(engine.latest_frame()->width, 640u);

    engine.set_target_size(100'000, 10);
    EXPECT_EQ(engine.latest_frame()->width, media::engine::k_max_target_side);
}

TEST_F(SynthesizedEngine, DoesNothingBeforeOpening) {
    engine.play();
    engine.seek(5000);
    EXPECT_TRUE(engine.poll().empty());
    EXPECT_EQ(engine.playback_state(), PlaybackState::Idle);
    EXPECT_FALSE(engine.latest_frame().has_value());
}

}  // namespace
