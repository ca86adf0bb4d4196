/*
 * Tests the bookkeeping that decides whether a creator may be asked about again. An ask still on
 * its way blocks further asks; an answer blocks them until k_answer_fresh has passed, and a
 * failure until k_failure_rest has passed. forget_pending drops only the asks still on their way.
 * The memory holds at most k_remembered creators and lets the least recently touched go first.
 */
#include "app/creator_asks.h"

#include <string>

#include <gtest/gtest.h>

namespace reko {
namespace {

using namespace std::chrono_literals;
using Clock = CreatorAsks::Clock;

TEST(CreatorAsks, AnAnswerIsFreshForAWhileAndAFailureRests) {
    const Clock::time_point start = Clock::time_point{} + 24h;
    enum class Then { Nothing, Answered, Failed, LeftThePage };
    struct Case {
        const char* what;
        Then then;
        Clock::duration later;
        bool may_ask;
    };
    const Case cases[] = {
        {"on its way", Then::Nothing, 1h, false},
        {"answered a moment ago", Then::Answered, 1s, false},
        {"answered just before it grows old", Then::Answered, CreatorAsks::k_answer_fresh - 1s, false},
        {"answered long enough ago", Then::Answered, CreatorAsks::k_answer_fresh, true},
        {"failed a moment ago", Then::Failed, 1s, false},
        {"failed just before its rest ends", Then::Failed, CreatorAsks::k_failure_rest - 1s, false},
        {"failed long enough ago", Then::Failed, CreatorAsks::k_failure_rest, true},
        {"its page was left before the answer", Then::LeftThePage, 1s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CreatorAsks asks;
        EXPECT_TRUE(asks.may_ask("UC1", start));
        asks.asked("UC1", start);
        if (c.then == Then::Answered) asks.answered("UC1", start);
        if (c.then == Then::Failed) asks.failed("UC1", start);
        if (c.then == Then::LeftThePage) asks.forget_pending();
        EXPECT_EQ(asks.may_ask("UC1", start + c.later), c.may_ask);
        // Every case also checks that a record for UC1 never holds back UC2.
        EXPECT_TRUE(asks.may_ask("UC2", start + c.later)) << "another creator is not held back";
    }
}

TEST(CreatorAsks, LeavingAPageKeepsWhatWasAnsweredOrFailed) {
    const Clock::time_point now = Clock::time_point{} + 24h;
    CreatorAsks asks;
    asks.answered("UCanswered", now);
    asks.failed("UCfailed", now);
    asks.asked("UCpending", now);
    asks.forget_pending();
    EXPECT_FALSE(asks.may_ask("UCanswered", now));
    EXPECT_FALSE(asks.may_ask("UCfailed", now));
    // Only the pending ask was dropped, so UCpending may be asked again, while the answer and the
    // failure still hold.
    EXPECT_TRUE(asks.may_ask("UCpending", now));
}

// However many creators the user comes across, the memory keeps the most recent few.
TEST(CreatorAsks, TheMemoryKeepsOnlyTheMostRecentCreators) {
    const Clock::time_point now = Clock::time_point{} + 24h;
    CreatorAsks asks;
    const size_t creators = CreatorAsks::k_remembered + 100;
    // With k_remembered + 100 distinct failures, the first 100, from UC0 up, are dropped, and the
    // newest stays.
    for (size_t i = 0; i < creators; ++i) asks.failed("UC" + std::to_string(i), now);
    EXPECT_EQ(asks.size(), CreatorAsks::k_remembered);
    EXPECT_TRUE(asks.may_ask("UC0", now)) << "the oldest is forgotten";
    EXPECT_FALSE(asks.may_ask("UC" + std::to_string(creators - 1), now));

    // Asking again for one already remembered makes it the newest, not a second entry.
    asks.failed("UC200", now);
    EXPECT_EQ(asks.size(), CreatorAsks::k_remembered);
    // These k_remembered - 1 new creators fill every slot but one. UC200 survives only because
    // failing it again made it the newest, which shows that the order follows the latest touch,
    // not the first entry.
    for (size_t i = 0; i < CreatorAsks::k_remembered - 1; ++i) asks.failed("UCnew" + std::to_string(i), now);
    EXPECT_FALSE(asks.may_ask("UC200", now));
}

}  // namespace
}  // namespace reko
