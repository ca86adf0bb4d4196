// The device-sync worker over a scripted transport and a real peer store: the status sentences of
// pairing, approval, revocation and sync passes, what it writes, what it pulls, and how it stops.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "sync/device_sync.h"
#include "sync/device_sync_transport.h"
#include "sync/peer_store.h"
#include "tests/support/temp_dir.h"

namespace reko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the scripted devices do; the test and the worker thread share it.
struct Script {
    std::mutex mutex;
    std::set<std::string> reachable;                  // restored or paired, as the transport's table
    std::map<std::string, PulledChanges> pulls;       // exchange_state answers
    std::set<std::string> failing_exchange;           // exchange_state fails
    std::set<std::string> unrestorable;               // restore_peer fails
    std::map<std::string, std::vector<std::string>> pushed;
    std::vector<std::string> invites;                 // what pair() was given
    int exchanges = 0;
};

class ScriptedTransport : public DeviceSyncTransport {
public:
    explicit ScriptedTransport(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    std::string_view name() const override { return "scripted"; }
    bool is_available() const override { return true; }

    // The invite is the peer id; "bad" fails the way a broken invite does.
    SyncResult<std::string> pair(std::string_view invite) override {
        std::lock_guard lock(script_->mutex);
        script_->invites.emplace_back(invite);
        if (invite == "bad") return mavo::err(SyncError::pairing("invalid base64 value"));
        script_->reachable.insert(std::string(invite));
        return std::string(invite);
    }
    SyncResult<void> push_subscriptions(const std::string& id, const std::vector<std::string>& channels) override {
        std::lock_guard lock(script_->mutex);
        if (!script_->reachable.contains(id)) return mavo::err(SyncError::pairing("unknown peer " + id));
        script_->pushed[id] = channels;
        return {};
    }
    SyncResult<PulledChanges> exchange_state(const std::string& id) override {
        std::lock_guard lock(script_->mutex);
        ++script_->exchanges;
        if (!script_->reachable.contains(id)) return mavo::err(SyncError::pairing("unknown peer " + id));
        if (script_->failing_exchange.contains(id)) return mavo::err(SyncError::transport("io: connection refused"));
        return script_->pulls[id];
    }
    SyncResult<void> restore_peer(const PeerDescriptor& d) override {
        std::lock_guard lock(script_->mutex);
        if (script_->unrestorable.contains(d.public_key) || d.port < 1 || d.port > 65535)
            return mavo::err(SyncError::peer_store("stored peer connection metadata is invalid"));
        script_->reachable.insert(d.public_key);
        return {};
    }
    void forget_peer(const std::string& id) override {
        std::lock_guard lock(script_->mutex);
        script_->reachable.erase(id);
    }
    std::optional<PeerDescriptor> peer_route(const std::string& id) const override {
        std::lock_guard lock(script_->mutex);
        if (!script_->reachable.contains(id)) return std::nullopt;
        return PeerDescriptor{id, {"127.0.0.1"}, 12315};
    }

private:
    std::shared_ptr<Script> script_;
};

PeerRecord stored(const std::string& id, bool active = true) {
    PeerRecord r;
    r.id = id;
    r.name = "Grayjay " + id.substr(0, 8);
    r.descriptor = PeerDescriptor{id, {"127.0.0.1"}, 12315};
    r.approved_at = 100;
    r.pending_approval = !active;
    return r;
}

class Worker : public ::testing::Test {
protected:
    fs::path store() const { return dir_.path() / "mavo-reko" / "grayjay-peers.json"; }

    void start(std::chrono::milliseconds idle = 300s) {
        handle_.emplace(device_sync::start_worker(std::make_unique<ScriptedTransport>(script_), "own-key", store(), idle));
    }

    // Drains until a status with `text` arrives (statuses before it are passed over).
    SyncStatus wait_for(std::string_view text) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            bool changed = false;
            for (PulledChanges& p : handle_->drain(changed)) pulled_.push_back(std::move(p));
            seen_.push_back(handle_->status().text);
            if (handle_->status().text == text) return handle_->status();
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "no status \"" << text << "\"; last: \"" << handle_->status().text << "\"";
        return handle_->status();
    }

    // The worker has taken every command sent so far: an approval of an unknown id publishes
    // nothing, so the next status proves it.
    std::vector<PeerRecord> file_peers() {
        auto loaded = peer_store::load(store());
        EXPECT_TRUE(loaded);
        return loaded ? *loaded : std::vector<PeerRecord>{};
    }

    test_support::TempDir dir_;
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::optional<DeviceSyncHandle> handle_;
    std::vector<PulledChanges> pulled_;
    std::vector<std::string> seen_;
};

TEST_F(Worker, PairApproveSyncAndRevokeOneDevice) {
    start();
    SyncStatus status = wait_for("Paste a Grayjay pairing invite to add your first device.");
    EXPECT_EQ(status.kind, sync_kind::k_ready);
    EXPECT_EQ(status.own_key, "own-key");

    ASSERT_TRUE(handle_->send(sync_command::Pair{"PhoneKey0123456789"}));
    status = wait_for("Device authenticated. Review its fingerprint and approve access.");
    ASSERT_EQ(status.peers.size(), 1u);
    EXPECT_EQ(status.peers[0].name, "Grayjay PhoneKey");
    EXPECT_TRUE(status.peers[0].pending_approval);
    EXPECT_EQ(file_peers(), status.peers);

    // A device waiting for approval takes no part in a sync.
    {
        std::lock_guard lock(script_->mutex);
        script_->pulls["PhoneKey0123456789"] = {{"https://youtube.com/@a"}, {"https://youtube.com/watch?v=abc"}};
    }
    ASSERT_TRUE(handle_->send(sync_command::Sync{{{"https://youtube.com/@mine"}}}));
    wait_for("Device sync is up to date.");
    EXPECT_TRUE(pulled_.empty());

    ASSERT_TRUE(handle_->send(sync_command::Approve{"PhoneKey0123456789"}));
    status = wait_for("Device approved. Sync is ready.");
    EXPECT_FALSE(status.peers[0].pending_approval);

    ASSERT_TRUE(handle_->send(sync_command::Sync{{{"https://youtube.com/@mine"}}}));
    status = wait_for("Device sync is up to date.");
    ASSERT_EQ(pulled_.size(), 1u);
    EXPECT_EQ(pulled_[0].subscriptions, std::vector<std::string>{"https://youtube.com/@a"});
    EXPECT_EQ(pulled_[0].history, std::vector<std::string>{"https://youtube.com/watch?v=abc"});
    EXPECT_TRUE(status.peers[0].last_sync_at.has_value());
    {
        std::lock_guard lock(script_->mutex);
        EXPECT_EQ(script_->pushed["PhoneKey0123456789"], std::vector<std::string>{"https://youtube.com/@mine"});
    }

    ASSERT_TRUE(handle_->send(sync_command::Revoke{"PhoneKey0123456789"}));
    status = wait_for("Device revoked. Its key can no longer sync.");
    EXPECT_TRUE(status.peers[0].revoked_at.has_value());
    EXPECT_TRUE(file_peers()[0].revoked_at.has_value());
    {
        std::lock_guard lock(script_->mutex);
        EXPECT_FALSE(script_->reachable.contains("PhoneKey0123456789"));
    }

    // Pairing the revoked device again is refused and it stays out.
    ASSERT_TRUE(handle_->send(sync_command::Pair{"PhoneKey0123456789"}));
    status = wait_for("peer was revoked on this device");
    EXPECT_EQ(status.kind, sync_kind::k_needs_attention);
    std::lock_guard lock(script_->mutex);
    EXPECT_FALSE(script_->reachable.contains("PhoneKey0123456789"));
}

TEST_F(Worker, SyncPassMergesPeersAndCountsFailures) {
    ASSERT_TRUE(peer_store::write(store(), {stored("alpha"), stored("bravo"), stored("charlie")}));
    {
        std::lock_guard lock(script_->mutex);
        script_->pulls["alpha"] = {{"https://youtube.com/@same", "https://youtube.com/@a"}, {"v1", "v2"}};
        script_->pulls["charlie"] = {{"https://youtube.com/@same", "https://youtube.com/@c"}, {"v2", "v3"}};
        script_->failing_exchange.insert("bravo");
    }
    start();
    wait_for("Approved devices are ready to sync.");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{{"mine"}}}));
    const SyncStatus status = wait_for("1 device operation(s) failed.");
    EXPECT_EQ(status.kind, sync_kind::k_needs_attention);
    ASSERT_EQ(pulled_.size(), 1u);
    EXPECT_EQ(pulled_[0].subscriptions,
              (std::vector<std::string>{"https://youtube.com/@same", "https://youtube.com/@a", "https://youtube.com/@c"}));
    EXPECT_EQ(pulled_[0].history, (std::vector<std::string>{"v1", "v2", "v3"}));

    const std::vector<PeerRecord> peers = file_peers();
    ASSERT_EQ(peers.size(), 3u);
    EXPECT_TRUE(peers[0].last_sync_at && !peers[0].last_error);
    EXPECT_FALSE(peers[1].last_sync_at);
    EXPECT_EQ(peers[1].last_error, "transport error: io: connection refused");
    EXPECT_TRUE(peers[2].last_sync_at && !peers[2].last_error);
}

TEST_F(Worker, ANoPeerSyncStillWritesAndIsUpToDate) {
    start();
    wait_for("Paste a Grayjay pairing invite to add your first device.");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{}}));
    wait_for("Device sync is up to date.");
    EXPECT_TRUE(fs::exists(store()));
    EXPECT_NE(std::find(seen_.begin(), seen_.end(), "Syncing approved devices…"), seen_.end());
}

TEST_F(Worker, OneUnrestorablePeerDoesNotStopTheOthers) {
    PeerRecord broken = stored("broken");
    broken.descriptor.port = 0;
    ASSERT_TRUE(peer_store::write(store(), {broken, stored("good")}));
    {
        std::lock_guard lock(script_->mutex);
        script_->pulls["good"] = {{"https://youtube.com/@g"}, {}};
    }
    start();
    SyncStatus status = wait_for("Could not restore Grayjay broken: peer store error: stored peer connection metadata is invalid");
    EXPECT_EQ(status.peers[0].last_error, "peer store error: stored peer connection metadata is invalid");

    ASSERT_TRUE(handle_->send(sync_command::Sync{{}}));
    status = wait_for("1 device operation(s) failed.");
    ASSERT_EQ(pulled_.size(), 1u);
    EXPECT_EQ(pulled_[0].subscriptions, std::vector<std::string>{"https://youtube.com/@g"});
    // The broken row keeps saying why; the good one synced.
    EXPECT_EQ(status.peers[0].last_error, "peer store error: stored peer connection metadata is invalid");
    EXPECT_TRUE(status.peers[1].last_sync_at.has_value());
}

TEST_F(Worker, PairingAtTheRecordLimit) {
    struct Case {
        const char* name;
        size_t revoked;  // how many of the 64 stored records are revoked
        const char* status;
    };
    const Case cases[] = {
        {"all active", 0, "peer store error: the approved-device limit has been reached"},
        {"some revoked", 3, "Device authenticated. Review its fingerprint and approve access."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PeerRecord> full;
        for (size_t i = 0; i < 64; ++i) {
            full.push_back(stored(fmt::format("peer{:04}", i)));
            if (i < c.revoked) full.back().revoked_at = int64_t(1000 - i);  // the last of them is the oldest
        }
        ASSERT_TRUE(peer_store::write(store(), full));
        script_ = std::make_shared<Script>();
        start();
        wait_for("Approved devices are ready to sync.");
        ASSERT_TRUE(handle_->send(sync_command::Pair{"newcomer"}));
        wait_for(c.status);
        const std::vector<PeerRecord> peers = file_peers();
        ASSERT_EQ(peers.size(), 64u);
        if (c.revoked) {
            EXPECT_EQ(peers.back().id, "newcomer");
            EXPECT_EQ(std::count_if(peers.begin(), peers.end(), [&](const PeerRecord& r) { return r.id == fmt::format("peer{:04}", c.revoked - 1); }), 0);
        } else {
            std::lock_guard lock(script_->mutex);
            EXPECT_FALSE(script_->reachable.contains("newcomer"));
        }
        handle_.reset();
    }
}

TEST_F(Worker, PairingAgainWhileAwaitingApprovalIsRefused) {
    ASSERT_TRUE(peer_store::write(store(), {stored("waiting", false)}));
    start();
    wait_for("Paste a Grayjay pairing invite to add your first device.");
    ASSERT_TRUE(handle_->send(sync_command::Pair{"waiting"}));
    wait_for("peer was revoked on this device");
}

TEST_F(Worker, ApprovingAnUnknownIdChangesNothing) {
    ASSERT_TRUE(peer_store::write(store(), {stored("waiting", false)}));
    start();
    wait_for("Paste a Grayjay pairing invite to add your first device.");
    ASSERT_TRUE(handle_->send(sync_command::Approve{"nobody"}));
    ASSERT_TRUE(handle_->send(sync_command::Pair{"bad"}));
    wait_for("pairing failed: invalid base64 value");
    // Nothing was published for the unknown id between the two.
    EXPECT_EQ(std::count(seen_.begin(), seen_.end(), "Device approved. Sync is ready."), 0);
    EXPECT_TRUE(file_peers()[0].pending_approval);
}

TEST_F(Worker, UnreadableStoreEndsTheWorkerAndIsNotOverwritten) {
    fs::create_directories(store().parent_path());
    std::ofstream(store()) << R"({"version":7,"peers":[]})";
    ::chmod(store().c_str(), 0600);
    start();
    const SyncStatus status = wait_for("peer store error: unsupported peer store version");
    EXPECT_EQ(status.kind, sync_kind::k_needs_attention);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (handle_->send(sync_command::Sync{{}}) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(handle_->send(sync_command::Sync{{}}));
    std::ifstream in(store());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"version":7,"peers":[]})");
}

TEST_F(Worker, IdleWaitRerunsTheLastSnapshot) {
    ASSERT_TRUE(peer_store::write(store(), {stored("alpha")}));
    start(30ms);
    wait_for("Approved devices are ready to sync.");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{{"kept"}}}));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(script_->mutex);
            if (script_->exchanges >= 3) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(script_->mutex);
    EXPECT_GE(script_->exchanges, 3);
    EXPECT_EQ(script_->pushed["alpha"], std::vector<std::string>{"kept"});
}

TEST_F(Worker, DroppingTheHandleStopsAndJoinsTheWorker) {
    start();
    wait_for("Paste a Grayjay pairing invite to add your first device.");
    // A full queue still stops: the worker takes no further command once the handle goes.
    for (int i = 0; i < 8; ++i) (void)handle_->send(sync_command::Sync{{}});
    handle_.reset();
    SUCCEED();
}

}  // namespace
}  // namespace reko
