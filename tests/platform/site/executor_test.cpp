/*
 * Checks that the executor runs each callable on one of its pool threads and hands its result back
 * to the caller.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/site/executor.h"

namespace {

// Eight calls go to a pool of two. Each value must come back, each call must run off the calling
// thread, and at most two distinct threads may appear.
TEST(SiteExecutor, RunsEachCallOnAPoolThreadAndHandsBackItsAnswer) {
    auto pool = mavo_site::Executor::start(2);
    ASSERT_TRUE(pool);
    EXPECT_EQ((*pool)->thread_count(), 2u);
    std::set<std::thread::id> threads;
    for (int i = 0; i < 8; ++i) {
        auto [value, thread] = (*pool)->run([i] { return std::pair(i * 2, std::this_thread::get_id()); });
        EXPECT_EQ(value, i * 2);
        EXPECT_NE(thread, std::this_thread::get_id());
        threads.insert(thread);
    }
    EXPECT_LE(threads.size(), 2u);
}

}  // namespace
