/*
 * Tests the channel's sender and receiver handles over bounded and unbounded queues. A refused
 * send hands the value back with a reason. The queue closes only when the receiver or every sender
 * copy is gone. Values already queued still drain after the senders leave. A blocked send or
 * receive wakes when the other side goes. Several tests move a handle into a thread so that the
 * thread's end drops it, and k_deadline bounds each timed receive. The last test checks the
 * on_item hook, which runs on the sending thread after a successful enqueue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/channel.h"

namespace {

using namespace std::chrono_literals;
using mavo::channel::RecvError;
using mavo::channel::SendError;

// Long enough never to fire on a healthy run; a hang shows as a failure instead of a stuck test.
constexpr auto k_deadline = 10s;

TEST(Channel, TrySendOnFullQueueRefusesAndGivesTheValueBack) {
    auto [tx, rx] = mavo::channel::bounded<std::unique_ptr<int>>(2);
    ASSERT_TRUE(tx.try_send(std::make_unique<int>(1)));
    ASSERT_TRUE(tx.try_send(std::make_unique<int>(2)));

    // Two items already fill the capacity-2 queue, so this send is refused and the unique_ptr
    // comes back inside the error instead of being lost.
    auto refused = tx.try_send(std::make_unique<int>(3));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, SendError::Full);
    ASSERT_NE(refused.error().value, nullptr);
    EXPECT_EQ(*refused.error().value, 3);

    // Taking one value frees a slot, so 4 fits, and values leave in send order: 1, 2, 4.
    EXPECT_EQ(*rx.recv().value(), 1);
    EXPECT_TRUE(tx.try_send(std::make_unique<int>(4)));
    EXPECT_EQ(*rx.try_recv().value(), 2);
    EXPECT_EQ(*rx.try_recv().value(), 4);
}

TEST(Channel, SendAfterReceiverIsGoneAnswersClosedWithTheValue) {
    struct Case {
        const char* name;
        bool blocking;
        bool bounded;
    };
    const Case cases[] = {
        {"try_send bounded", false, true},
        {"send bounded", true, true},
        {"try_send unbounded", false, false},
        {"send unbounded", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pair = c.bounded ? mavo::channel::bounded<std::unique_ptr<int>>(4)
                              : mavo::channel::unbounded<std::unique_ptr<int>>();
        { auto gone = std::move(pair.receiver); }
        EXPECT_TRUE(pair.sender.is_closed());
        auto r =
            c.blocking ? pair.sender.send(std::make_unique<int>(7)) : pair.sender.try_send(std::make_unique<int>(7));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().reason, SendError::Closed);
        ASSERT_NE(r.error().value, nullptr);
        EXPECT_EQ(*r.error().value, 7);
    }
}

TEST(Channel, QueuedValuesOutliveTheLastSenderThenClosed) {
    enum class Mode { Recv, TryRecv, RecvFor };
    for (Mode mode : {Mode::Recv, Mode::TryRecv, Mode::RecvFor}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto [tx, rx] = mavo::channel::bounded<int>(4);
        ASSERT_TRUE(tx.try_send(1));
        ASSERT_TRUE(tx.try_send(2));
        { auto gone = std::move(tx); }
        // recv, try_recv and recv_for must each drain the queued values first and only then report
        // Closed.
        auto take = [&, &rx = rx] {
            switch (mode) {
                case Mode::Recv:
                    return rx.recv();
                case Mode::TryRecv:
                    return rx.try_recv();
                case Mode::RecvFor:
                    return rx.recv_for(k_deadline);
            }
            return rx.recv();
        };
        EXPECT_EQ(take().value(), 1);
        // With a value still queued the receiver does not count as closed, even though no sender
        // is left.
        EXPECT_FALSE(rx.is_closed());
        EXPECT_EQ(take().value(), 2);
        auto end = take();
        ASSERT_FALSE(end);
        EXPECT_EQ(end.error(), RecvError::Closed);
        EXPECT_TRUE(rx.is_closed());
    }
}

TEST(Channel, QueueStaysOpenUntilEveryCopyOfTheSenderIsGone) {
    auto [tx, rx] = mavo::channel::bounded<int>(4);
    // Copy construction and copy assignment each add a live sender, so after tx and copy go,
    // assigned alone keeps the queue open and the empty queue answers Empty, not Closed.
    auto copy = tx;
    auto assigned = mavo::channel::Sender<int>();
    assigned = copy;
    { auto gone = std::move(tx); }
    { auto gone = std::move(copy); }
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    ASSERT_TRUE(assigned.try_send(5));
    { auto gone = std::move(assigned); }
    // After the last copy goes, the queued 5 is still delivered before Closed.
    EXPECT_EQ(rx.try_recv().value(), 5);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
}

TEST(Channel, EmptyOpenQueueAnswersEmptyOrTimedOut) {
    auto [tx, rx] = mavo::channel::bounded<int>(1);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    EXPECT_EQ(rx.recv_for(1ms).error(), RecvError::TimedOut);
    // A deadline already in the past gives TimedOut straight away instead of waiting.
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() - 1s).error(), RecvError::TimedOut);
}

// Default-constructed handles have no queue behind them, so even the blocking send and recv return
// Closed at once.
TEST(Channel, DefaultHandlesAreClosed) {
    mavo::channel::Sender<int> tx;
    mavo::channel::Receiver<int> rx;
    EXPECT_EQ(tx.try_send(1).error().reason, SendError::Closed);
    EXPECT_EQ(tx.send(1).error().reason, SendError::Closed);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
    EXPECT_EQ(rx.recv().error(), RecvError::Closed);
}

TEST(Channel, BlockingSendWaitsForRoomThenDelivers) {
    auto [tx, rx] = mavo::channel::bounded<int>(1);
    ASSERT_TRUE(tx.try_send(1));
    bool sent = false;
    // The capacity-1 queue already holds 1, so this send blocks until the receiver takes it.
    std::thread producer([&, tx = std::move(tx)]() mutable { sent = static_cast<bool>(tx.send(2)); });
    EXPECT_EQ(rx.recv_for(k_deadline).value(), 1);
    EXPECT_EQ(rx.recv_for(k_deadline).value(), 2);
    producer.join();
    EXPECT_TRUE(sent);
    // The producer's handle went with its thread, so the queue is now closed.
    EXPECT_EQ(rx.recv_for(k_deadline).error(), RecvError::Closed);
}

TEST(Channel, DroppingTheReceiverReleasesABlockedSender) {
    auto [tx, rx] = mavo::channel::bounded<int>(1);
    ASSERT_TRUE(tx.try_send(1));
    std::optional<mavo::channel::SendError> outcome;
    int returned = 0;
    std::thread producer([&, tx = std::move(tx)]() mutable {
        // send(2) blocks on the full queue; dropping rx must wake it with Closed and hand 2 back.
        auto r = tx.send(2);
        if (!r) {
            outcome = r.error().reason;
            returned = r.error().value;
        }
    });
    { auto gone = std::move(rx); }
    producer.join();
    EXPECT_EQ(outcome, SendError::Closed);
    EXPECT_EQ(returned, 2);
}

TEST(Channel, DroppingTheLastSenderWakesABlockedReceiver) {
    auto [tx, rx] = mavo::channel::unbounded<int>();
    std::optional<RecvError> outcome;
    // The consumer blocks in recv on an empty queue, and dropping tx, the only sender, must wake
    // it with Closed.
    std::thread consumer([&, rx = std::move(rx)]() mutable {
        auto r = rx.recv();
        if (!r) outcome = r.error();
    });
    { auto gone = std::move(tx); }
    consumer.join();
    EXPECT_EQ(outcome, RecvError::Closed);
}

TEST(Channel, UnboundedNeverRefusesWhileTheReceiverLives) {
    auto [tx, rx] = mavo::channel::unbounded<int>();
    // 10000 sends with nothing received are all accepted, and they come back in order.
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(tx.try_send(i));
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(rx.try_recv().value(), i);
}

TEST(Channel, ManySendersThroughASmallQueueDeliverEveryValueOnce) {
    constexpr int k_threads = 4;
    constexpr int k_each = 2000;
    // Capacity 8 against 8000 values keeps the producers blocking on a full queue, and each
    // producer holds its own copy of tx, so the queue closes only after all four finish and the
    // local tx is dropped.
    auto [tx, rx] = mavo::channel::bounded<int>(8);
    std::vector<std::thread> producers;
    for (int t = 0; t < k_threads; ++t) {
        producers.emplace_back([t, tx = tx]() mutable {
            for (int i = 0; i < k_each; ++i) ASSERT_TRUE(tx.send(t * k_each + i));
        });
    }
    { auto gone = std::move(tx); }
    std::set<int> seen;
    // Reading until Closed is the only way out; the set catches a value delivered twice, and the
    // final size check catches one that was lost.
    for (;;) {
        auto r = rx.recv_for(k_deadline);
        if (!r) {
            EXPECT_EQ(r.error(), RecvError::Closed);
            break;
        }
        EXPECT_TRUE(seen.insert(*r).second) << *r;
    }
    for (auto& p : producers) p.join();
    // 4 threads times 2000 values gives 8000 distinct values.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(k_threads * k_each));
}

}  // namespace

TEST(Channel, TheItemHookRunsOnTheSendingThreadOnlyForQueuedItems) {
    auto [tx, rx] = mavo::channel::bounded<int>(1);
    std::vector<std::thread::id> calls;  // written by the sender only; read after it is joined
    // The hook is set on the receiver before any send, so every successful enqueue after this
    // point runs it.
    rx.on_item([&] { calls.push_back(std::this_thread::get_id()); });

    std::thread::id sender_id;
    std::thread sender([&, tx = std::move(tx)]() mutable {
        sender_id = std::this_thread::get_id();
        ASSERT_TRUE(tx.try_send(1));
        // The capacity-1 queue still holds 1 because nothing has received it, so the second send
        // is refused.
        EXPECT_FALSE(tx.try_send(2)) << "the queue holds one";
    });
    sender.join();
    ASSERT_EQ(calls.size(), 1u) << "a refused item wakes nobody";
    EXPECT_EQ(calls[0], sender_id);

    // The hook may look at the queue: it runs after the item is in and outside the lock.
    auto [tx2, rx2] = mavo::channel::bounded<int>(4);
    bool seen = false;
    rx2.on_item([&, &queue = rx2] { seen = queue.has_items(); });
    // The hook runs on this sending thread, so seen is already set when send returns.
    ASSERT_TRUE(tx2.send(7));
    EXPECT_TRUE(seen);
}
