/*
 * Tests the number and description each Intent member reports, and the take semantics of
 * IntentQueue. Intents get numbers in one sequence, with each Navigate route kind counted
 * separately ahead of the other members. The queue tests show three things: take returns and
 * removes every push in order, copies of a queue share one list, and pushes made while handling a
 * taken list wait for the next take.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "commands/intent.h"
#include "commands/intent_queue.h"

using reko::Intent;
using reko::IntentQueue;
using reko::Route;

namespace {

TEST(Intent, NumbersAndDescriptionsFollowTheOneSequence) {
    struct Case {
        Intent intent;
        size_t number;
        std::string_view description;
    };
    // Navigate takes numbers 0 to 9, one per route kind, and the other members continue from 10.
    // Routes carrying an argument, and the queue route, all read "Open view". The payloads are
    // arbitrary, since only the member and route kind matter here.
    const Case cases[] = {
        {Intent::Navigate{Route::home()}, 0, "Open Home"},
        {Intent::Navigate{Route::trending()}, 1, "Open Trending"},
        {Intent::Navigate{Route::subscriptions()}, 2, "Open subscriptions"},
        {Intent::Navigate{Route::queue()}, 3, "Open view"},
        {Intent::Navigate{Route::watch("v")}, 4, "Open view"},
        {Intent::Navigate{Route::channel("c")}, 5, "Open view"},
        {Intent::Navigate{Route::playlist("p")}, 6, "Open view"},
        {Intent::Navigate{Route::search("q")}, 7, "Open view"},
        {Intent::Navigate{Route::history()}, 8, "Open watch history"},
        {Intent::Navigate{Route::settings()}, 9, "Open settings"},
        {Intent::OpenVideo{"v"}, 10, "Open video"},
        {Intent::ClearHistory{}, 11, "Clear watch history"},
        {Intent::OpenChannel{"c"}, 12, "Open creator"},
        {Intent::OpenPlaylist{"p"}, 13, "Open playlist"},
        {Intent::ToggleResultType{2}, 14, "Toggle result type"},
        {Intent::GoBack{}, 15, "Go back"},
        {Intent::ToggleSubscription{"c"}, 16, "Subscribe or unsubscribe"},
        {Intent::Seek{0.5}, 17, "Seek video"},
        {Intent::TogglePlayback{}, 18, "Play or pause"},
        {Intent::CycleSponsorCategory{reko::SponsorCategory::Intro}, 19, "Change segment handling"},
        {Intent::SkipSegment{12.5}, 20, "Skip segment"},
        {Intent::ToggleSetting{reko::Setting::Autoplay}, 21, "Change setting"},
        {Intent::Search{}, 22, "Search"},
        {Intent::SetQuality{"720p"}, 23, "Change playback quality"},
        {Intent::ToggleLike{"v"}, 24, "Like or unlike video"},
        {Intent::Share{"v"}, 25, "Copy share link"},
        {Intent::ToggleSidebar{}, 26, "Show or hide navigation"},
        {Intent::OpenPalette{}, 27, "Search Reko actions"},
        {Intent::ClosePalette{}, 28, "Close action search"},
        {Intent::OpenSearchResult{"reko://watch/v"}, 29, "Open search result"},
        {Intent::PairDevice{}, 30, "Pair Grayjay device"},
        {Intent::SyncDevices{}, 31, "Sync approved devices now"},
        {Intent::ApproveDevice{"p"}, 32, "Approve device access"},
        {Intent::RevokeDevice{"p"}, 33, "Revoke device access"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.intent.number(), c.number) << c.description;
        EXPECT_EQ(c.intent.description(), c.description) << c.number;
    }
}

// A second take right after the first returns nothing, showing the first took everything.
TEST(IntentQueue, TakeReturnsEveryPushInOrderAndEmptiesTheQueue) {
    IntentQueue queue;
    queue.push(Intent::OpenVideo{"a"});
    queue.push(Intent::GoBack{});
    auto first = queue.take();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], Intent(Intent::OpenVideo{"a"}));
    EXPECT_EQ(first[1], Intent(Intent::GoBack{}));
    EXPECT_TRUE(queue.take().empty());
}

// The copy is const yet can push, so the list lives behind a handle that copies share. Taking
// through one handle empties it for the other.
TEST(IntentQueue, CopiedHandlesShareOneList) {
    IntentQueue app_side;
    const IntentQueue control_side = app_side;
    control_side.push(Intent::TogglePlayback{});
    auto taken = app_side.take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], Intent(Intent::TogglePlayback{}));
    EXPECT_TRUE(control_side.take().empty());
}

TEST(IntentQueue, PushWhileHandlingATakenListWaitsForTheNextTake) {
    IntentQueue queue;
    queue.push(Intent::Search{});
    // take returns its own vector, so pushing during this loop does not touch the range being
    // iterated.
    for (const auto& intent : queue.take()) {
        // A handler that makes a control push (the edge-swipe gesture does) must not disturb the
        // list being handled.
        if (intent.get_if<Intent::Search>()) queue.push(Intent::GoBack{});
    }
    auto next = queue.take();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0], Intent(Intent::GoBack{}));
}

}  // namespace
