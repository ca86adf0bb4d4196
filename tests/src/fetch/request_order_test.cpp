// The order the catalogue thread takes waiting requests in, what it lets go, and the lanes that
// run the rest apart.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "fakes.h"
#include "fetch/lane.h"
#include "fetch/request_order.h"

namespace reko::test_fetch {
namespace {

using namespace std::chrono_literals;

// The short text the expected lists below use for each request; "?" covers a kind that no case
// names.
std::string name(const FetchRequest& r) {
    switch (r.kind) {
        case FetchKind::CommunityData:
            return "community " + r.text;
        case FetchKind::Search:
            return "search " + r.text;
        case FetchKind::Trending:
            return "trending";
        case FetchKind::Video:
            return "video " + r.text;
        case FetchKind::Channel:
            return "channel " + r.text;
        case FetchKind::Playlist:
            return "playlist " + r.text;
        case FetchKind::Stream:
            return "stream " + r.text;
        case FetchKind::VideoFacts:
            return "facts " + r.text;
    }
    return "?";
}

TEST(FetchRequestOrder, LatestAskFirstAndSupersededRequestsLetGo) {
    struct Case {
        const char* what;
        std::vector<FetchRequest> waiting;  // oldest first
        std::vector<std::string> handled;
    };
    // Reading the first case: the newest request is taken first, so stream v1 comes before video
    // v1, then channel c2, then channel c1. In the third case stream v1 is let go, because stream
    // v2 comes after it.
    const Case cases[] = {
        {"the watch page before the creators asked for avatars",
         {FetchRequest::channel("c1"), FetchRequest::channel("c2"), FetchRequest::video("v1"),
          FetchRequest::stream("v1")},
         {"stream v1", "video v1", "channel c2", "channel c1"}},
        {"one search replaces another",
         {FetchRequest::search("l"), FetchRequest::search("lo"), FetchRequest::search("lofi")},
         {"search lofi"}},
        {"only the last video's stream, every video's details",
         {FetchRequest::video("v1"), FetchRequest::stream("v1"), FetchRequest::video("v2"), FetchRequest::stream("v2")},
         {"stream v2", "video v2", "video v1"}},
        {"a search before pages opened earlier",
         {FetchRequest::playlist("p1"), FetchRequest::channel("c1"), FetchRequest::search("q")},
         {"search q", "playlist p1", "channel c1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count starts at one per waiting request. After take_next has emptied the deque, it
        // must be back at zero, including the requests that were let go.
        auto unfinished = std::make_shared<UnfinishedRequestCount>(c.waiting.size());
        int idle = 0;
        // Counts how often the count reports idle; it should happen exactly once, when the last
        // request finishes.
        unfinished->on_idle([&idle] { ++idle; });
        std::deque<WaitingRequest> waiting;
        for (const FetchRequest& r : c.waiting) waiting.push_back({r, RequestTicket(unfinished)});
        std::vector<std::string> handled;
        while (auto next = take_next(waiting)) handled.push_back(name(next->request));
        EXPECT_EQ(handled, c.handled);
        // Every request counts as finished, handled or let go.
        EXPECT_EQ(unfinished->load(), 0u);
        EXPECT_EQ(idle, 1) << "the last one tells the worker is free, once";
    }
}

TEST(FetchRequestOrder, ListingsTheHomeListingAndCommunityCallsRunApart) {
    EXPECT_EQ(lane_of(FetchKind::Trending), FetchLane::HomeFeed);
    EXPECT_EQ(lane_of(FetchKind::CommunityData), FetchLane::Community);
    for (FetchKind kind : {FetchKind::Channel, FetchKind::Playlist, FetchKind::VideoFacts})
        EXPECT_EQ(lane_of(kind), FetchLane::Listing);
    for (FetchKind kind : {FetchKind::Search, FetchKind::Video, FetchKind::Stream})
        EXPECT_EQ(lane_of(kind), FetchLane::Catalogue);
}

// What a lane did, in order, and a gate its first job waits at.
struct LaneLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> done;
    // `busy` is set by the held job once it runs; `open` is the gate the test raises to let it
    // finish.
    bool busy = false;
    bool open = false;

    // The notify comes after the lock is released, so woken waiters do not block on it.
    void add(std::string what) {
        {
            std::lock_guard lock(mutex);
            done.push_back(std::move(what));
        }
        changed.notify_all();
    }
    bool wait_for(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return done.size() >= count; });
    }
};

// The lane holds two waiting jobs. While "held" keeps the lane busy, a, b and c arrive and "a" is
// let go when "c" comes. The rest run newest first: held, c, b.
TEST(FetchLane, DoesTheNewestFirstAndLetsTheOldestGoWhenFull) {
    auto log = std::make_shared<LaneLog>();
    auto unfinished = std::make_shared<UnfinishedRequestCount>(4);
    Lane lane = Lane::start("reko-test-lane", 2);
    // Each job owns its ticket through a shared pointer, so a job that is let go releases its
    // ticket with it: 4 becomes 3.
    lane.offer([log, ticket = std::make_shared<RequestTicket>(unfinished)] {
        std::unique_lock lock(log->mutex);
        log->busy = true;
        log->changed.notify_all();
        log->changed.wait_for(lock, 30s, [&] { return log->open; });
        // This push does not notify; the later `add` calls wake `wait_for(3)`.
        log->done.push_back("held");
    });
    {
        std::unique_lock lock(log->mutex);
        // Waits until the held job is running, so a, b and c queue behind it instead of one of
        // them being taken at once.
        ASSERT_TRUE(log->changed.wait_for(lock, 30s, [&] { return log->busy; }));
    }
    for (const char* job : {"a", "b", "c"})
        lane.offer([log, job, ticket = std::make_shared<RequestTicket>(unfinished)] { log->add(job); });
    // "a" was let go when "c" came: its request is finished without having run.
    EXPECT_EQ(unfinished->load(), 3u);
    {
        std::lock_guard lock(log->mutex);
        log->open = true;
    }
    log->changed.notify_all();
    ASSERT_TRUE(log->wait_for(3, 30s));
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->done, (std::vector<std::string>{"held", "c", "b"}));
}

// The lane is destroyed at the end of the block with its jobs still queued. The shared log
// outlives it, so those jobs can still record what they did.
TEST(FetchLane, FinishesWhatItHoldsAfterItIsClosed) {
    auto log = std::make_shared<LaneLog>();
    {
        Lane lane = Lane::start("reko-test-lane", 4);
        for (const char* job : {"a", "b"}) lane.offer([log, job] { log->add(job); });
    }
    EXPECT_TRUE(log->wait_for(2, 30s));
}

}  // namespace
}  // namespace reko::test_fetch
