// The device-sync worker over a scripted transport and a real peer store: the status sentences of
// pairing, approval, revocation and sync passes, what it writes, what it pulls, and how it stops.
// The scripted transport keeps its peer table in a real GrayjayTransport, so restoring a stored
// device runs the real checks.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "platform/wire/sync_transport.h"
#include "sync/device_sync.h"
#include "sync/grayjay_transport.h"
#include "sync/peer_store.h"
#include "sync/sync_worker.h"
#include "tests/support/temp_dir.h"

namespace reko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A device's id as the store and the transport hold it: the standard base64 of a 32-byte key,
// here made from a short name so tests read well.
std::string key_of(std::string_view name) {
    std::vector<uint8_t> key(32, '.');
    std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 32), key.begin());
    return sync_transport::encode_base64(key);
}

DeviceKeyPair own_key_pair() {
    std::vector<uint8_t> material(32, 7);
    return *derive_device_key(material);
}

// What the scripted devices do; the test and the worker thread share it.
struct Script {
    std::mutex mutex;
    std::map<std::string, PulledChanges> pulls;            // exchange_state answers, by id
    std::set<std::string> failing_exchange;                // exchange_state fails before anything arrives
    std::map<std::string, SyncError> failing_after_pulls;  // the pulls arrive, then this failure
    std::set<std::string> holding;                         // exchange_state waits for release or stop
    std::vector<std::string> calls;                        // "connect <id>", "exchange <id>", "push <id> <first link>"
    std::map<std::string, std::vector<std::string>> pushed;
    std::vector<std::string> invites;  // what pair() was given
    std::shared_ptr<mavo_wire::Interrupt> release = *mavo_wire::Interrupt::create();
    std::string held;  // the id a call is holding on now
    bool transport_gone = false;

    int count(std::string_view prefix) {
        std::lock_guard lock(mutex);
        return int(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

class ScriptedTransport : public DeviceSyncTransport {
public:
    explicit ScriptedTransport(std::shared_ptr<Script> script)
        : script_(std::move(script)), table_(*GrayjayTransport::create(own_key_pair(), "table")) {}
    ~ScriptedTransport() override {
        std::lock_guard lock(script_->mutex);
        script_->transport_gone = true;
    }

    std::string_view name() const override { return "scripted"; }
    bool is_available() const override { return true; }
    void stop_on(mavo_wire::tcp::StopSignal stop) override { stop_ = std::move(stop); }

    // The invite is the device's key text; "bad" fails the way a broken invite does, and
    // "unreachable" the way a device that cannot be reached does. A device the worker admits is
    // "reached" ("connect <id>"), and a held one answers only when the test lets it.
    SyncResult<std::string> pair(std::string_view invite, const PairingSteps& steps) override {
        {
            std::lock_guard lock(script_->mutex);
            script_->invites.emplace_back(invite);
        }
        if (invite == "bad") return mavo::err(SyncError::pairing("invalid base64 value"));
        const std::string id = canonical_key_text(invite);
        if (steps.admit)
            if (auto admitted = steps.admit(id); !admitted) return mavo::err(admitted.error());
        if (invite == "unreachable") return mavo::err(SyncError::transport("io: Connection refused"));
        if (!hold("connect " + id, id)) return mavo::err(SyncError::from_io(mavo_wire::IoError::cancelled()));
        if (steps.on_awaiting_approval) steps.on_awaiting_approval();
        auto restored = table_->restore_peer(PeerDescriptor{std::string(invite), {"127.0.0.1"}, 12315});
        if (!restored) return mavo::err(restored.error());
        return id;
    }
    SyncResult<void> push_subscriptions(const std::string& id, const std::vector<std::string>& channels) override {
        std::lock_guard lock(script_->mutex);
        script_->calls.push_back(fmt::format("push {} {}", id, channels.empty() ? "" : channels.front()));
        if (!table_->peer_route(id)) return mavo::err(SyncError::pairing("unknown peer " + id));
        script_->pushed[id] = channels;
        return {};
    }
    ExchangeOutcome exchange_state(const std::string& id) override {
        if (!hold("exchange " + id, id)) return {{}, SyncError::from_io(mavo_wire::IoError::cancelled())};
        std::lock_guard lock(script_->mutex);
        if (!table_->peer_route(id)) return {{}, SyncError::pairing("unknown peer " + id)};
        if (script_->failing_exchange.contains(id)) return {{}, SyncError::transport("io: connection refused")};
        if (auto failure = script_->failing_after_pulls.find(id); failure != script_->failing_after_pulls.end())
            return {script_->pulls[id], failure->second};
        return {script_->pulls[id], std::nullopt};
    }
    SyncResult<void> restore_peer(const PeerDescriptor& d) override { return table_->restore_peer(d); }
    void forget_peer(const std::string& id) override { table_->forget_peer(id); }
    std::optional<PeerDescriptor> peer_route(const std::string& id) const override { return table_->peer_route(id); }

private:
    // Records the call; a device the script holds answers only when the test lets it, or never:
    // the call then ends with the stop signal as a real connection's waits do (false).
    bool hold(std::string call, const std::string& id) {
        bool held = false;
        {
            std::lock_guard lock(script_->mutex);
            script_->calls.push_back(std::move(call));
            held = script_->holding.contains(id);
            if (held) script_->held = id;
        }
        if (!held) return true;
        pollfd waits[2] = {{script_->release->fd(), POLLIN, 0}, {stop_->fd(), POLLIN, 0}};
        ::poll(waits, 2, -1);
        return !stop_->raised();
    }

    std::shared_ptr<Script> script_;
    std::unique_ptr<GrayjayTransport> table_;
    mavo_wire::tcp::StopSignal stop_;
};

PeerRecord stored(std::string_view name, bool active = true) {
    PeerRecord r;
    r.id = key_of(name);
    r.name = "Grayjay " + r.id.substr(0, 8);
    r.descriptor = PeerDescriptor{r.id, {"127.0.0.1"}, 12315};
    r.approved_at = 100;
    r.pending_approval = !active;
    return r;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Worker : public ::testing::Test {
protected:
    fs::path store() const { return dir_.path() / "mavo-reko" / "grayjay-peers.json"; }

    void start(std::chrono::milliseconds idle = 300s) {
        handle_.emplace(
            device_sync::start_worker(std::make_unique<ScriptedTransport>(script_), "own-key", store(), idle));
    }

    // Drains until a status with `text` arrives (statuses before it are passed over).
    SyncStatus wait_for(std::string_view text) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            bool changed = false;
            for (PulledChanges& p : handle_->drain(changed)) pulled_.push_back(std::move(p));
            if (handle_->status().text == text) return handle_->status();
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "no status \"" << text << "\"; last: \"" << handle_->status().text << "\"";
        return handle_->status();
    }

    // Polls `condition` until it holds; false, with a failure naming `what`, past a deadline.
    static bool eventually(std::string_view what, const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "never happened: " << what;
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Waits until a device call is held open by the script.
    void wait_until_held(std::string_view id) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(script_->mutex);
                if (script_->held == id) return;
            }
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "no call held for " << id;
    }

    std::vector<PeerRecord> file_peers() {
        auto loaded = peer_store::load(store());
        EXPECT_TRUE(loaded);
        return loaded ? *loaded : std::vector<PeerRecord>{};
    }

    test_support::TempDir dir_;
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::optional<DeviceSyncHandle> handle_;
    std::vector<PulledChanges> pulled_;
};

// The worker on a thread of the test's own, with the raw update queue: every status it publishes
// is seen, in order, even one equal to the last.
class DirectWorker {
public:
    DirectWorker(std::shared_ptr<Script> script, const fs::path& store) {
        auto commands = mavo::channel::bounded<SyncCommand>(k_sync_command_capacity);
        auto updates = mavo::channel::unbounded<SyncUpdate>();
        commands_ = std::move(commands.sender);
        updates_ = std::move(updates.receiver);
        stop_ = *mavo_wire::Interrupt::create();
        thread_ =
            std::thread([worker = std::make_shared<SyncWorker>(std::move(commands.receiver), std::move(updates.sender),
                                                               std::make_unique<ScriptedTransport>(script), "own-key",
                                                               store, stop_)] { worker->run(); });
    }
    ~DirectWorker() {
        stop_->raise();
        (void)commands_.try_send(sync_command::Shutdown{});
        thread_.join();
    }

    void send(SyncCommand command) { ASSERT_TRUE(commands_.try_send(std::move(command))); }

    // The next status the worker publishes (its text; `last` holds all of it); pulled changes on
    // the way are kept.
    std::string next_status() {
        for (;;) {
            auto update = updates_.recv_until(std::chrono::steady_clock::now() + 30s);
            if (!update) {
                ADD_FAILURE() << "no further status";
                return {};
            }
            if (auto* status = std::get_if<sync_update::Status>(&*update)) {
                last = status->status;
                return last.text;
            }
            if (auto* changes = std::get_if<sync_update::Pulled>(&*update)) {
                pulled.push_back(changes->changes);
                pulled_passes.push_back(changes->pass);
            }
        }
    }

    SyncStatus last;
    std::vector<PulledChanges> pulled;
    std::vector<uint64_t> pulled_passes;

private:
    mavo::channel::Sender<SyncCommand> commands_;
    mavo::channel::Receiver<SyncUpdate> updates_;
    std::shared_ptr<mavo_wire::Interrupt> stop_;
    std::thread thread_;
};

TEST_F(Worker, PairApproveSyncAndRevokeOneDevice) {
    const std::string phone = key_of("phone");
    start();
    SyncStatus status = wait_for("Paste a Grayjay pairing invite to add your first device.");
    EXPECT_EQ(status.kind, sync_kind::k_ready);
    EXPECT_EQ(status.own_key, "own-key");

    ASSERT_TRUE(handle_->send(sync_command::Pair{phone}));
    status = wait_for("Device authenticated. Review its fingerprint and approve access.");
    ASSERT_EQ(status.peers.size(), 1u);
    EXPECT_EQ(status.peers[0].name, "Grayjay " + phone.substr(0, 8));
    EXPECT_TRUE(status.peers[0].pending_approval);
    EXPECT_EQ(file_peers(), status.peers);

    // A device waiting for approval takes no part in a sync.
    {
        std::lock_guard lock(script_->mutex);
        script_->pulls[phone] = {{"https://youtube.com/@a"}, {"https://youtube.com/watch?v=abc"}};
    }
    ASSERT_TRUE(handle_->send(sync_command::Sync{{{"https://youtube.com/@mine"}}}));
    wait_for("Approve the paired device to start syncing with it.");
    EXPECT_TRUE(pulled_.empty());
    EXPECT_EQ(script_->count("exchange"), 0);

    ASSERT_TRUE(handle_->send(sync_command::Approve{phone}));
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
        EXPECT_EQ(script_->pushed[phone], std::vector<std::string>{"https://youtube.com/@mine"});
    }

    // Revoking takes a second press to confirm.
    ASSERT_TRUE(handle_->send(sync_command::Revoke{phone}));
    EXPECT_EQ(handle_->status().confirm_revoke, phone);
    ASSERT_TRUE(handle_->send(sync_command::Revoke{phone}));
    status = wait_for("Device revoked. Its key can no longer sync.");
    EXPECT_TRUE(status.peers[0].revoked_at.has_value());
    EXPECT_TRUE(file_peers()[0].revoked_at.has_value());

    // Pairing the revoked device again is refused before it is reached, and it stays out.
    ASSERT_TRUE(handle_->send(sync_command::Pair{phone}));
    status = wait_for("peer was revoked on this device");
    EXPECT_EQ(status.kind, sync_kind::k_needs_attention);
    EXPECT_EQ(script_->count("connect " + phone), 1) << "the revoked device was asked to pair again";
    const int exchanges = script_->count("exchange");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{}}));
    wait_for("Paste a Grayjay pairing invite to add your first device.");
    EXPECT_EQ(script_->count("exchange"), exchanges);
}

TEST_F(Worker, SyncPassMergesPeersAndCountsFailures) {
    const std::string alpha = key_of("alpha"), bravo = key_of("bravo"), charlie = key_of("charlie");
    ASSERT_TRUE(peer_store::write(store(), {stored("alpha"), stored("bravo"), stored("charlie")}));
    {
        std::lock_guard lock(script_->mutex);
        script_->pulls[alpha] = {{"https://youtube.com/@same", "https://youtube.com/@a"}, {"v1", "v2"}};
        script_->pulls[charlie] = {{"https://youtube.com/@same", "https://youtube.com/@c"}, {"v2", "v3"}};
        script_->failing_exchange.insert(bravo);
    }
    start();
    wait_for("Approved devices are ready to sync.");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{{"mine"}}}));
    const SyncStatus status = wait_for("1 device operation(s) failed.");
    EXPECT_EQ(status.kind, sync_kind::k_needs_attention);
    ASSERT_EQ(pulled_.size(), 1u);
    EXPECT_EQ(pulled_[0].subscriptions, (std::vector<std::string>{"https://youtube.com/@same", "https://youtube.com/@a",
                                                                  "https://youtube.com/@c"}));
    EXPECT_EQ(pulled_[0].history, (std::vector<std::string>{"v1", "v2", "v3"}));

    const std::vector<PeerRecord> peers = file_peers();
    ASSERT_EQ(peers.size(), 3u);
    EXPECT_TRUE(peers[0].last_sync_at && !peers[0].last_error);
    EXPECT_FALSE(peers[1].last_sync_at);
    EXPECT_EQ(peers[1].last_error, "transport error: io: connection refused");
    EXPECT_TRUE(peers[2].last_sync_at && !peers[2].last_error);
}

TEST_F(Worker, ADeviceThatFailsAfterItsPackagesStillDeliversThem) {
    const std::string alpha = key_of("alpha");
    ASSERT_TRUE(peer_store::write(store(), {stored("alpha")}));
    {
        std::lock_guard lock(script_->mutex);
        script_->pulls[alpha] = {{"https://youtube.com/@kept"}, {"kept_video"}};
        script_->failing_after_pulls.emplace(alpha, SyncError::transport("noise: decryption failed"));
    }
    start();
    wait_for("Approved devices are ready to sync.");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{{"mine"}}}));
    const SyncStatus status = wait_for("1 device operation(s) failed.");
    ASSERT_EQ(pulled_.size(), 1u);
    EXPECT_EQ(pulled_[0].subscriptions, std::vector<std::string>{"https://youtube.com/@kept"});
    EXPECT_EQ(pulled_[0].history, std::vector<std::string>{"kept_video"});
    EXPECT_EQ(status.peers[0].last_error, "transport error: noise: decryption failed");
    // The connection broke: nothing is pushed to it in this pass.
    EXPECT_EQ(script_->count("push"), 0);
}

TEST_F(Worker, ASyncWithNoApprovedDeviceWritesTheListAndSaysWhatToDo) {
    struct Case {
        const char* name;
        std::vector<PeerRecord> peers;
        const char* status;
    };
    PeerRecord revoked = stored("old");
    revoked.revoked_at = 5;
    const Case cases[] = {
        {"no device", {}, "Paste a Grayjay pairing invite to add your first device."},
        {"only a revoked device", {revoked}, "Paste a Grayjay pairing invite to add your first device."},
        {"a device waiting for approval",
         {stored("waiting", false)},
         "Approve the paired device to start syncing with it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        const fs::path path = dir.path() / "mavo-reko" / "grayjay-peers.json";
        if (!c.peers.empty()) {
            ASSERT_TRUE(peer_store::write(path, c.peers));
        }
        DirectWorker worker(script_, path);
        EXPECT_EQ(worker.next_status(), c.status);
        worker.send(sync_command::Sync{{{"mine"}}});
        // The pass's one and only status is its last: nothing claims to be syncing or up to date.
        EXPECT_EQ(worker.next_status(), c.status);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_TRUE(worker.pulled.empty());
    }
    EXPECT_EQ(script_->count("exchange"), 0);
}

TEST_F(Worker, WaitingForApprovalIsShownOnlyOnceTheDeviceIsReached) {
    DirectWorker worker(script_, store());
    EXPECT_EQ(worker.next_status(), "Paste a Grayjay pairing invite to add your first device.");

    worker.send(sync_command::Pair{"unreachable"});
    EXPECT_EQ(worker.next_status(), "Connecting to the device…");
    EXPECT_EQ(worker.next_status(), "transport error: io: Connection refused");

    worker.send(sync_command::Pair{key_of("phone")});
    EXPECT_EQ(worker.next_status(), "Connecting to the device…");
    EXPECT_EQ(worker.next_status(), "Waiting for approval on the other device…");
    EXPECT_EQ(worker.next_status(), "Device authenticated. Review its fingerprint and approve access.");
}

TEST_F(Worker, PairingAgainWhileAwaitingApprovalSaysItWaits) {
    ASSERT_TRUE(peer_store::write(store(), {stored("waiting", false)}));
    start();
    wait_for("Approve the paired device to start syncing with it.");
    ASSERT_TRUE(handle_->send(sync_command::Pair{key_of("waiting")}));
    const SyncStatus status = wait_for(
        "This device is already paired and waits for your approval. Compare its fingerprint, then approve it.");
    EXPECT_EQ(status.kind, sync_kind::k_ready);
    ASSERT_EQ(status.peers.size(), 1u);
    EXPECT_TRUE(status.peers[0].pending_approval);
    // Approving it still works, and then it syncs.
    ASSERT_TRUE(handle_->send(sync_command::Approve{key_of("waiting")}));
    wait_for("Device approved. Sync is ready.");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{}}));
    wait_for("Device sync is up to date.");
    EXPECT_EQ(script_->count("exchange"), 1);
}

TEST_F(Worker, KeysStoredInAnotherBase64FormAreTheSameDevice) {
    // Written by hand or by an older build: URL-safe and without padding.
    PeerRecord odd = stored("odd");
    std::string url_safe = odd.id;
    for (char& ch : url_safe) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    while (url_safe.back() == '=') url_safe.pop_back();
    odd.id = odd.descriptor.public_key = url_safe;
    ASSERT_TRUE(peer_store::write(store(), {odd}));
    start();
    wait_for("Approved devices are ready to sync.");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{}}));
    wait_for("Device sync is up to date.");
    // Pairing it again under its standard text updates the one record.
    ASSERT_TRUE(handle_->send(sync_command::Pair{key_of("odd")}));
    const SyncStatus status = wait_for("Device authenticated. Review its fingerprint and approve access.");
    EXPECT_EQ(status.peers.size(), 1u);
}

TEST_F(Worker, OneUnrestorablePeerDoesNotStopTheOthers) {
    PeerRecord broken = stored("broken");
    broken.descriptor.port = 0;
    PeerRecord short_key = stored("short");
    short_key.id = short_key.descriptor.public_key = sync_transport::encode_base64(std::vector<uint8_t>(31, 1));
    ASSERT_TRUE(peer_store::write(store(), {broken, short_key, stored("good")}));
    {
        std::lock_guard lock(script_->mutex);
        script_->pulls[key_of("good")] = {{"https://youtube.com/@g"}, {}};
    }
    start();
    SyncStatus status = wait_for(
        fmt::format("Could not restore {}: peer store error: stored peer connection metadata is invalid", broken.name));
    EXPECT_EQ(status.peers[0].last_error, "peer store error: stored peer connection metadata is invalid");
    EXPECT_EQ(status.peers[1].last_error, "peer store error: stored peer connection metadata is invalid");

    ASSERT_TRUE(handle_->send(sync_command::Sync{{}}));
    status = wait_for("2 device operation(s) failed.");
    ASSERT_EQ(pulled_.size(), 1u);
    EXPECT_EQ(pulled_[0].subscriptions, std::vector<std::string>{"https://youtube.com/@g"});
    // The broken rows keep saying why; the good one synced.
    EXPECT_EQ(status.peers[0].last_error, "peer store error: stored peer connection metadata is invalid");
    EXPECT_TRUE(status.peers[2].last_sync_at.has_value());
}

TEST_F(Worker, ApprovalThatCannotBeRestoredIsNotWritten) {
    PeerRecord waiting = stored("waiting", false);
    waiting.descriptor.addresses.clear();
    ASSERT_TRUE(peer_store::write(store(), {waiting}));
    start();
    wait_for("Approve the paired device to start syncing with it.");
    ASSERT_TRUE(handle_->send(sync_command::Approve{waiting.id}));
    wait_for("peer store error: stored peer connection metadata is invalid");
    EXPECT_TRUE(file_peers()[0].pending_approval);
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
        ASSERT_TRUE(handle_->send(sync_command::Pair{key_of("newcomer")}));
        wait_for(c.status);
        const std::vector<PeerRecord> peers = file_peers();
        ASSERT_EQ(peers.size(), 64u);
        if (c.revoked) {
            EXPECT_EQ(peers.back().id, key_of("newcomer"));
            const std::string dropped = key_of(fmt::format("peer{:04}", c.revoked - 1));
            EXPECT_EQ(std::count_if(peers.begin(), peers.end(), [&](const PeerRecord& r) { return r.id == dropped; }),
                      0);
        }
        handle_.reset();
    }
}

TEST_F(Worker, ApprovingAnUnknownIdChangesNothing) {
    ASSERT_TRUE(peer_store::write(store(), {stored("waiting", false)}));
    DirectWorker worker(script_, store());
    EXPECT_EQ(worker.next_status(), "Approve the paired device to start syncing with it.");
    worker.send(sync_command::Approve{key_of("nobody")});
    worker.send(sync_command::Pair{"bad"});
    // Nothing was published for the unknown id before the pairing's statuses.
    EXPECT_EQ(worker.next_status(), "Connecting to the device…");
    EXPECT_EQ(worker.next_status(), "pairing failed: invalid base64 value");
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
    EXPECT_EQ(handle_->status().notice, "Device sync has stopped. Resolve what it reports, then reopen Reko.");
    EXPECT_EQ(file_text(store()), R"({"version":7,"peers":[]})");
}

TEST_F(Worker, AStoreOthersCanReadStillLoadsAndIsMadePrivate) {
    ASSERT_TRUE(peer_store::write(store(), {stored("alpha")}));
    ::chmod(store().c_str(), 0644);
    start();
    wait_for("Approved devices are ready to sync.");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{}}));
    wait_for("Device sync is up to date.");
    struct stat st {};
    ASSERT_EQ(::stat(store().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The library was empty at the last press and has grown since: each automatic pass asks the
// window for the library as it is then and tells the devices that, never a list kept from before.
TEST_F(Worker, TheAutomaticPassTellsTheDevicesTheLibraryAsItIsThen) {
    const std::string alpha = key_of("alpha");
    ASSERT_TRUE(peer_store::write(store(), {stored("alpha")}));
    start(30ms);
    wait_for("Approved devices are ready to sync.");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{}}));
    wait_for("Device sync is up to date.");
    for (const char* library : {"https://youtube.com/@first", "https://youtube.com/@second"}) {
        SCOPED_TRACE(library);
        // What each frame of the window does.
        ASSERT_TRUE(eventually("the worker asks for the library", [&] {
            bool changed = false;
            (void)handle_->drain(changed);
            return handle_->take_library_request();
        }));
        ASSERT_TRUE(handle_->send(sync_command::Sync{{{library}}}));
        EXPECT_TRUE(eventually("the automatic pass pushes the library", [&] {
            std::lock_guard lock(script_->mutex);
            return script_->pushed[alpha] == std::vector<std::string>{library};
        }));
    }
}

// Each pass's statuses and what it pulled carry its number, so a pass is never mistaken for the
// one before it however alike their texts; other statuses carry none.
TEST_F(Worker, EachPassNumbersItsStatusesAndWhatItPulled) {
    ASSERT_TRUE(peer_store::write(store(), {stored("alpha")}));
    {
        std::lock_guard lock(script_->mutex);
        script_->pulls[key_of("alpha")] = {{"https://youtube.com/@a"}, {}};
    }
    DirectWorker worker(script_, store());
    EXPECT_EQ(worker.next_status(), "Approved devices are ready to sync.");
    EXPECT_EQ(worker.last.pass, 0u);
    for (const uint64_t pass : {1u, 2u}) {
        worker.send(sync_command::Sync{{}});
        EXPECT_EQ(worker.next_status(), "Syncing approved devices…");
        EXPECT_EQ(worker.last.pass, pass);
        EXPECT_EQ(worker.next_status(), "Device sync is up to date.");
        EXPECT_EQ(worker.last.pass, pass);
        ASSERT_EQ(worker.pulled_passes.size(), pass);
        EXPECT_EQ(worker.pulled_passes.back(), pass);
    }
    worker.send(sync_command::Pair{"bad"});
    EXPECT_EQ(worker.next_status(), "Connecting to the device…");
    EXPECT_EQ(worker.last.pass, 0u);
}

// Pair pressed again and again while a device never answers: the first pairing runs to its end,
// each new press takes the place of the one waiting, and only the last press pairs after it.
TEST_F(Worker, APairPressReplacesThePairingThatWaits) {
    const std::string first = key_of("first");
    {
        std::lock_guard lock(script_->mutex);
        script_->holding.insert(first);
    }
    start();
    wait_for("Paste a Grayjay pairing invite to add your first device.");
    ASSERT_TRUE(handle_->send(sync_command::Pair{first}));
    wait_until_held(first);
    for (int press = 2; press <= 10; ++press)
        ASSERT_TRUE(handle_->send(sync_command::Pair{key_of(fmt::format("press{}", press))})) << press;
    // One pairing waits: the queue has room for everything else.
    for (size_t i = 1; i < k_sync_command_capacity; ++i)
        ASSERT_TRUE(handle_->send(sync_command::Approve{key_of("nobody")})) << i;

    {
        std::lock_guard lock(script_->mutex);
        script_->holding.clear();
    }
    script_->release->raise();
    ASSERT_TRUE(eventually("the first and the last press paired", [&] {
        bool changed = false;
        (void)handle_->drain(changed);
        return handle_->status().peers.size() == 2;
    }));
    std::lock_guard lock(script_->mutex);
    EXPECT_EQ(script_->invites, (std::vector<std::string>{first, key_of("press10")}));
}

TEST_F(Worker, SyncRequestsWaitingBehindEachOtherMakeOnePass) {
    const std::string alpha = key_of("alpha");
    ASSERT_TRUE(peer_store::write(store(), {stored("alpha"), stored("bravo", false)}));
    {
        std::lock_guard lock(script_->mutex);
        script_->holding.insert(alpha);
    }
    DirectWorker worker(script_, store());
    EXPECT_EQ(worker.next_status(), "Approved devices are ready to sync.");
    worker.send(sync_command::Sync{{{"first"}}});
    EXPECT_EQ(worker.next_status(), "Syncing approved devices…");
    wait_until_held(alpha);
    // Presses while a pass runs, with an approval among them.
    worker.send(sync_command::Sync{{{"second"}}});
    worker.send(sync_command::Sync{{{"third"}}});
    worker.send(sync_command::Approve{key_of("bravo")});
    worker.send(sync_command::Sync{{{"fourth"}}});
    worker.send(sync_command::Sync{{{"fifth"}}});
    {
        std::lock_guard lock(script_->mutex);
        script_->holding.clear();
    }
    script_->release->raise();
    EXPECT_EQ(worker.next_status(), "Device sync is up to date.");
    EXPECT_EQ(worker.next_status(), "Syncing approved devices…");
    EXPECT_EQ(worker.next_status(), "Device sync is up to date.");
    EXPECT_EQ(worker.next_status(), "Device approved. Sync is ready.");
    EXPECT_EQ(worker.next_status(), "Syncing approved devices…");
    EXPECT_EQ(worker.next_status(), "Device sync is up to date.");
    std::lock_guard lock(script_->mutex);
    EXPECT_EQ(script_->calls, (std::vector<std::string>{
                                  "exchange " + alpha,
                                  "push " + alpha + " first",  // the pass under way
                                  "exchange " + alpha,
                                  "push " + alpha + " third",  // second and third
                                  "exchange " + alpha,
                                  "push " + alpha + " fifth",  // after the approval
                                  "exchange " + key_of("bravo"),
                                  "push " + key_of("bravo") + " fifth",
                              }));
}

TEST_F(Worker, DroppingTheHandleStopsAndJoinsTheWorker) {
    const std::string alpha = key_of("alpha");
    ASSERT_TRUE(peer_store::write(store(), {stored("alpha"), stored("bravo")}));
    {
        std::lock_guard lock(script_->mutex);
        script_->holding.insert(alpha);
    }
    start();
    wait_for("Approved devices are ready to sync.");
    ASSERT_TRUE(handle_->send(sync_command::Sync{{{"mine"}}}));
    wait_until_held(alpha);
    // A full queue behind the call in hand does not keep it going either.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(handle_->send(sync_command::Sync{{}}));
    EXPECT_FALSE(handle_->send(sync_command::Sync{{}}));
    const std::string before = file_text(store());

    handle_.reset();
    // The worker ended (it owned the transport), called no further device, and wrote nothing.
    std::lock_guard lock(script_->mutex);
    EXPECT_TRUE(script_->transport_gone);
    EXPECT_EQ(script_->calls, std::vector<std::string>{"exchange " + alpha});
    EXPECT_EQ(file_text(store()), before);
}

}  // namespace
}  // namespace reko
