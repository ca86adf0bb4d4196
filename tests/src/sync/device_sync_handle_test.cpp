// The window's side of device sync: what a press that cannot reach the worker says, the second
// press a revocation asks for, and the syncing state a queued pass shows at once.

#include <gtest/gtest.h>

#include <functional>

#include "sync/device_sync.h"

namespace reko {
namespace {

struct Queues {
    mavo::channel::Pair<SyncCommand> commands = mavo::channel::bounded<SyncCommand>(k_sync_command_capacity);
    mavo::channel::Pair<SyncUpdate> updates = mavo::channel::unbounded<SyncUpdate>();
};

PeerRecord approved(std::string id) {
    PeerRecord peer;
    peer.id = std::move(id);
    peer.descriptor.public_key = peer.id;
    return peer;
}

SyncStatus worker_status(std::string text, std::vector<PeerRecord> peers = {}) {
    return SyncStatus{std::move(text), "own", std::move(peers), sync_kind::k_ready};
}

TEST(SyncHandle, APressThatCannotReachTheWorkerSaysWhy) {
    struct Case {
        const char* name;
        std::function<bool(DeviceSyncHandle&, Queues&)> press;
        const char* notice;
        bool worker = true;
    };
    const Case cases[] = {
        {"no worker", [](DeviceSyncHandle& handle, Queues&) { return handle.send(sync_command::Sync{{}}); },
         "Device sync is unavailable.", false},
        {"queue full",
         [](DeviceSyncHandle& handle, Queues&) {
             for (size_t i = 0; i < k_sync_command_capacity; ++i) (void)handle.send(sync_command::Sync{{}});
             return handle.send(sync_command::Sync{{}});
         },
         "Device sync is busy. Try again when the current step has finished."},
        {"worker stopped",
         [](DeviceSyncHandle& handle, Queues& queues) {
             queues.commands.receiver = {};
             return handle.send(sync_command::Pair{"invite"});
         },
         "Device sync has stopped. Resolve what it reports, then reopen Reko."},
        {"empty invite",
         [](DeviceSyncHandle& handle, Queues&) {
             handle.pending_invite()->text = "  \n";
             return !handle.take_pending_invite().empty();
         },
         "Paste a Grayjay pairing invite first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queues queues;
        DeviceSyncHandle handle =
            c.worker ? DeviceSyncHandle::with_worker(queues.commands.sender, std::move(queues.updates.receiver))
                     : DeviceSyncHandle::offline();
        EXPECT_FALSE(c.press(handle, queues));
        EXPECT_EQ(handle.status().notice, c.notice);
        if (!c.worker) continue;

        // The worker's next word replaces it.
        (void)queues.updates.sender.try_send(sync_update::Status{worker_status("Approved devices are ready to sync.")});
        bool changed = false;
        (void)handle.drain(changed);
        EXPECT_TRUE(changed);
        EXPECT_FALSE(handle.status().notice);
    }
}

TEST(SyncHandle, RevokeAsksForASecondPressOfTheSameDevice) {
    Queues queues;
    DeviceSyncHandle handle = DeviceSyncHandle::with_worker(queues.commands.sender, std::move(queues.updates.receiver));
    auto queued = [&] {
        int count = 0;
        while (queues.commands.receiver.try_recv()) ++count;
        return count;
    };

    ASSERT_TRUE(handle.send(sync_command::Revoke{"phone"}));
    EXPECT_EQ(handle.status().confirm_revoke, "phone");
    EXPECT_EQ(queued(), 0);
    // Another device's Revoke asks again, for that device.
    ASSERT_TRUE(handle.send(sync_command::Revoke{"tablet"}));
    EXPECT_EQ(handle.status().confirm_revoke, "tablet");
    EXPECT_EQ(queued(), 0);
    ASSERT_TRUE(handle.send(sync_command::Revoke{"tablet"}));
    EXPECT_FALSE(handle.status().confirm_revoke);
    EXPECT_EQ(queued(), 1);

    // Anything else in between, or a word from the worker, withdraws the question.
    ASSERT_TRUE(handle.send(sync_command::Revoke{"phone"}));
    ASSERT_TRUE(handle.send(sync_command::Sync{{}}));
    ASSERT_TRUE(handle.send(sync_command::Revoke{"phone"}));
    EXPECT_EQ(queued(), 1);
    (void)queues.updates.sender.try_send(sync_update::Status{worker_status("Device sync is up to date.")});
    bool changed = false;
    (void)handle.drain(changed);
    ASSERT_TRUE(handle.send(sync_command::Revoke{"phone"}));
    EXPECT_EQ(queued(), 0);
}

TEST(SyncHandle, AQueuedPassShowsAsSyncingAtOnce) {
    struct Case {
        const char* name;
        std::vector<PeerRecord> peers;
        uint8_t kind;
    };
    const Case cases[] = {
        {"an approved device", {approved("phone")}, sync_kind::k_syncing},
        {"nothing to sync with", {}, sync_kind::k_ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queues queues;
        DeviceSyncHandle handle =
            DeviceSyncHandle::with_worker(queues.commands.sender, std::move(queues.updates.receiver));
        (void)queues.updates.sender.try_send(
            sync_update::Status{worker_status("Approved devices are ready to sync.", c.peers)});
        bool changed = false;
        (void)handle.drain(changed);
        ASSERT_TRUE(handle.send(sync_command::Sync{{}}));
        EXPECT_EQ(handle.status().kind, c.kind);
    }
}

}  // namespace
}  // namespace reko
