// The wake handle: news from any thread wakes the window's loop, a burst of it once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/widget/wake.h"

namespace {

using mavo_ui::wake::WakeHandle;

TEST(WakeHandle, ABurstOfNewsWakesTheLoopOnceUntilTheLoopTakesIt) {
    const WakeHandle loop_side;
    std::atomic<int> woken{0};
    loop_side.set_waker([&] { ++woken; });
    const WakeHandle producer = loop_side;

    std::vector<std::thread> producers;
    for (int i = 0; i < 4; ++i)
        producers.emplace_back([producer] {
            for (int n = 0; n < 50; ++n) producer.wake();
        });
    for (auto& t : producers) t.join();
    EXPECT_EQ(woken, 1) << "one event is enough while the loop has not taken the first";

    EXPECT_TRUE(loop_side.take_pending());
    EXPECT_FALSE(loop_side.take_pending());
    producer.wake();
    EXPECT_EQ(woken, 2) << "news after the loop took the last wakes it again";

    loop_side.close();
    (void)loop_side.take_pending();
    producer.wake();
    EXPECT_EQ(woken, 2) << "a closed window is not woken";
    EXPECT_FALSE(loop_side.take_pending());
}

}  // namespace
