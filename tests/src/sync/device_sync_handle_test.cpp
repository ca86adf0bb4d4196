// The window's side of device sync: what a press that cannot reach the worker says, the second
// press a revocation asks for, and the syncing state a queued pass shows at once.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "freed_memory.h"
#include "sync/device_sync.h"
#include "tests/support/secret_portal_service.h"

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
        {"worker stopped while a pairing waited",
         [](DeviceSyncHandle& handle, Queues& queues) {
             (void)handle.send(sync_command::Pair{"first invite"});
             queues.commands.receiver = {};
             return handle.send(sync_command::Pair{"second invite"});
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

// Pair pressed again before the worker took the last invite: the new invite takes its place in
// the queue, and the one replaced is overwritten before it goes.
TEST(SyncHandle, APairPressReplacesTheInviteStillWaiting) {
    Queues queues;
    DeviceSyncHandle handle = DeviceSyncHandle::with_worker(queues.commands.sender, std::move(queues.updates.receiver));
    std::string first = "grayjay://sync/first-invite-with-code-7Qx2-0123456789";
    std::string second = "grayjay://sync/second-invite-with-code-9Kz4-0123456789";
    const std::string first_code = "first-invite-with-code-7Qx2";
    const std::string second_code = "second-invite-with-code-9Kz4";
    ASSERT_TRUE(handle.send(sync_command::Pair{std::move(first)}));
    size_t found = 0;
    {
        test_support::FreedMemoryWatch watch({first_code, second_code});
        ASSERT_TRUE(handle.send(sync_command::Pair{std::move(second)}));
        found = watch.found();
    }
    EXPECT_EQ(found, 0u) << "an invite's blocks were freed unwiped";

    auto queued = queues.commands.receiver.try_recv();
    ASSERT_TRUE(queued);
    auto* pair = std::get_if<sync_command::Pair>(&*queued);
    ASSERT_NE(pair, nullptr);
    std::optional<std::string> taken = pair->invite->take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, "grayjay://sync/" + second_code + "-0123456789");
    EXPECT_FALSE(pair->invite->take()) << "an invite is taken once";
    EXPECT_FALSE(queues.commands.receiver.try_recv()) << "one Pair waits, not two";
    ::explicit_bzero(taken->data(), taken->size());

    // Taken by the worker, the last invite can no longer be replaced: the next press queues anew.
    ASSERT_TRUE(handle.send(sync_command::Pair{"grayjay://sync/third"}));
    queued = queues.commands.receiver.try_recv();
    ASSERT_TRUE(queued);
    EXPECT_EQ(std::get<sync_command::Pair>(*queued).invite->take(), "grayjay://sync/third");
}

// Without a session bus there is no device key: the section says what the user can do first, and
// why after it.
TEST(SyncHandle, WithoutAKeyringTheStatusSaysWhatToDo) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> kept = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/reko-no-bus", 1);
    DeviceSyncHandle handle = device_sync::start(device_sync::k_display_name);
    // The key is asked for on the worker's thread: the handle is there at once, and the status
    // follows once the broker has answered.
    bool status_changed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (handle.is_available() && std::chrono::steady_clock::now() < deadline) {
        (void)handle.drain(status_changed);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (kept)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kept->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(handle.is_available());
    const std::string& text = handle.status().text;
    EXPECT_EQ(
        text.rfind(std::string(k_sync_text_needs_keyring) + " Details: device key unavailable: no session bus: ", 0),
        0u)
        << text;
}

// The device key is asked of the desktop's secret broker behind the window: with a broker that
// never answers, the handle is there at once and says it is loading, and a press is taken.
TEST(SyncHandle, TheWindowDoesNotWaitForTheSecretBroker) {
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed";
    g_free(daemon);
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    {
        test_support::SecretPortalService portal(g_test_dbus_get_bus_address(bus), std::vector<uint8_t>(32, 7),
                                                 test_support::SecretPortalService::Behaviour::Silent);
        ASSERT_TRUE(portal.ready());
        DeviceSyncHandle handle = device_sync::start(device_sync::k_display_name);
        EXPECT_TRUE(handle.is_available());
        EXPECT_EQ(handle.status().text, "Loading approved devices…");
        EXPECT_TRUE(handle.send(sync_command::Approve{"6A:1C"}));
    }
    g_test_dbus_down(bus);
    g_object_unref(bus);
}

}  // namespace
}  // namespace reko
