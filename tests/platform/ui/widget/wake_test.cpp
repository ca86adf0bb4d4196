// The wake handle: news from any thread wakes the window's loop, a burst of it once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// The window closes the handle before what its waker reaches goes away: a wake already calling the
// waker must have returned by the time close() does.
TEST(WakeHandle, ClosingWaitsForAWakeUnderWay) {
    const WakeHandle handle;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool waker_returned = false;
    handle.set_waker([&] {
        std::unique_lock hold(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
        waker_returned = true;
    });
    std::thread producer([handle] { handle.wake(); });
    {
        std::unique_lock hold(mutex);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return entered; }));
    }

    std::atomic<bool> returned_after_waker{false};
    std::thread closer([&] {
        handle.close();
        std::lock_guard hold(mutex);
        returned_after_waker = waker_returned;
    });
    // Once the handle reads closed, close() is under way; only then may the waker return.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!handle.is_closed() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    {
        std::lock_guard hold(mutex);
        released = true;
    }
    changed.notify_all();
    closer.join();
    producer.join();
    EXPECT_TRUE(returned_after_waker);
}

// A waker may close its own handle (the window going while it posts) without waiting for itself.
TEST(WakeHandle, AWakerThatClosesItsHandleDoesNotWaitForItself) {
    const WakeHandle handle;
    handle.set_waker([handle] { handle.close(); });
    handle.wake();
    EXPECT_TRUE(handle.is_closed());
}

}  // namespace
