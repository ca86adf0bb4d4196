// Device sync end to end on loopback: the worker and the Grayjay transport against a test device
// that holds its own key — pairing by invite, approval, a state exchange both ways merged into
// the library and the history, revocation, a restart, and devices that misbehave.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "history_store/readers.h"
#include "library/reader.h"
#include "sync/device_identity.h"
#include "sync/grayjay_records.h"
#include "sync/grayjay_transport.h"
#include "sync/peer_store.h"
#include "tests/support/device_peer.h"
#include "tests/support/misbehaving_device.h"
#include "tests/support/temp_dir.h"

namespace reko {
namespace {

namespace fs = std::filesystem;
namespace st = sync_transport;
using namespace std::chrono_literals;
using test_support::DeviceAnswer;
using test_support::DevicePeer;
using test_support::DevicePeerOptions;
using test_support::PeerConnection;

DeviceKeyPair own_key() {
    std::vector<uint8_t> material(32);
    for (size_t i = 0; i < material.size(); ++i) material[i] = uint8_t(i + 1);
    return *derive_device_key(material);
}

std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string invite_json(const DevicePeer& peer, std::string_view code = "4242") {
    return fmt::format(R"({{"publicKey":"{}","addresses":["127.0.0.1"],"port":{},"pairingCode":"{}"}})",
                       peer.public_key_text(), peer.port(), code);
}

std::string base64(const std::string& text) { return st::encode_base64(bytes_of(text)); }

const std::string k_device_subscriptions = write_subscriptions_package(
    SyncSubscriptionsPackage{subscriptions_for(std::vector<std::string>{"https://www.youtube.com/@fromphone"}, 5), {}});
const std::string k_device_history =
    R"([{"video":{"url":"https://www.youtube.com/watch?v=phone_vid1"}},{"video":{"url":"https://youtu.be/phone_vid2"}},{"video":null}])";

// A Grayjay device as the worker meets it: every connection is authorized; a state exchange is
// answered with its subscriptions and history; what is pushed to it is kept.
struct FriendlyDevice {
    std::mutex mutex;
    std::vector<std::string> pushed;
    std::vector<std::optional<std::string>> pairing_codes;
    int connections = 0;

    DevicePeer::Script script() {
        return [this](PeerConnection& c) {
            {
                std::lock_guard lock(mutex);
                ++connections;
            }
            if (!c.authorize("Phone")) return;
            for (;;) {
                auto data = c.receive_data();
                if (!data) return;
                if (data->subopcode == uint8_t(DataSubopcode::StateExchange)) {
                    (void)st::send_data(c.session(), uint8_t(DataSubopcode::Subscriptions),
                                        bytes_of(k_device_subscriptions));
                    (void)st::send_data(c.session(), uint8_t(DataSubopcode::History), bytes_of(k_device_history));
                    c.close();
                    return;
                }
                if (data->subopcode == uint8_t(DataSubopcode::Subscriptions)) {
                    std::lock_guard lock(mutex);
                    pushed.emplace_back(as_text(data->payload));
                }
            }
        };
    }
};

class EndToEnd : public ::testing::Test {
protected:
    // The window's history file and settings go to the test's own folder.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            ::setenv(name, home_.path().c_str(), 1);
    }

    fs::path store() const { return dir_.path() / "mavo-reko" / "grayjay-peers.json"; }

    DeviceSyncHandle start(std::function<void(GrayjayTransport&)> adjust = {}) {
        const DeviceKeyPair key = own_key();
        auto transport = std::move(*GrayjayTransport::create(key, "Reko test"));
        if (adjust) adjust(*transport);
        return device_sync::start_worker(std::move(transport), device_public_key_text(key), store());
    }

    static SyncStatus wait_for(DeviceSyncHandle& handle, std::string_view text,
                               std::vector<PulledChanges>* pulled = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            bool changed = false;
            for (PulledChanges& p : handle.drain(changed))
                if (pulled) pulled->push_back(std::move(p));
            if (handle.status().text == text) return handle.status();
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "no status \"" << text << "\"; last: \"" << handle.status().text << "\"";
        return handle.status();
    }

    test_support::TempDir dir_;
    test_support::TempDir home_;
};

TEST_F(EndToEnd, PairApproveSyncRevokeAndRestart) {
    FriendlyDevice device;
    DevicePeerOptions options;
    options.connections = 8;
    DevicePeer peer(options, device.script());

    DeviceSyncHandle handle = start();
    wait_for(handle, "Paste a Grayjay pairing invite to add your first device.");

    // The invite in standard base64 behind a link, as a device shows it.
    ASSERT_TRUE(handle.send(sync_command::Pair{"grayjay://sync/" + base64(invite_json(peer))}));
    SyncStatus status = wait_for(handle, "Device authenticated. Review its fingerprint and approve access.");
    ASSERT_EQ(status.peers.size(), 1u);
    EXPECT_EQ(status.peers[0].id, peer.public_key_text());
    EXPECT_TRUE(status.peers[0].pending_approval);
    EXPECT_EQ(status.peers[0].descriptor.port, peer.port());

    ASSERT_TRUE(handle.send(sync_command::Approve{peer.public_key_text()}));
    wait_for(handle, "Device approved. Sync is ready.");

    // The window takes the handle over: its first frame asks for a sync, and what comes back
    // lands in the shared library and the private history.
    RekoApp app = RekoApp::create().with_device_sync(std::move(handle));
    mavo::doc::Document doc;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (app.device_sync().status().text != "Device sync is up to date." &&
           std::chrono::steady_clock::now() < deadline) {
        app.sync(doc, mavo_ui::widget::SyncCtx{mavo_ui::widget::Clock::now()});
        std::this_thread::sleep_for(2ms);
    }
    app.sync(doc, mavo_ui::widget::SyncCtx{mavo_ui::widget::Clock::now()});
    ASSERT_EQ(app.device_sync().status().text, "Device sync is up to date.");
    Catalogue read;
    read_shared_library(doc, read);
    EXPECT_NE(std::find(read.subscriptions.begin(), read.subscriptions.end(), "https://youtube.com/@fromphone"),
              read.subscriptions.end());
    EXPECT_NE(std::find(app.state().history.begin(), app.state().history.end(), "phone_vid1"),
              app.state().history.end());
    EXPECT_NE(std::find(app.state().history.begin(), app.state().history.end(), "phone_vid2"),
              app.state().history.end());
    {
        std::lock_guard lock(device.mutex);
        ASSERT_EQ(device.pushed.size(), 1u);
        auto pushed = read_subscriptions_package(device.pushed[0]);
        ASSERT_TRUE(pushed);
    }
    EXPECT_TRUE(app.device_sync().status().peers[0].last_sync_at.has_value());
}

// Not a test: a device on loopback for trying the window by hand. It writes its invite to the
// file named by REKO_TEST_DEVICE_INVITE and serves connections for ten minutes.
TEST(ManualDevice, DISABLED_ServeAnInvite) {
    const char* invite_file = std::getenv("REKO_TEST_DEVICE_INVITE");
    if (!invite_file) GTEST_SKIP() << "REKO_TEST_DEVICE_INVITE names the file for the invite";
    FriendlyDevice device;
    DevicePeerOptions options;
    options.connections = 1000;
    options.accept_limit = 600s;
    DevicePeer peer(options, device.script());
    std::ofstream(invite_file) << "grayjay://sync/" << base64(invite_json(peer)) << "\n";
    std::this_thread::sleep_for(600s);
}

TEST_F(EndToEnd, RevokedDeviceStaysOutAndARestartKeepsTheDevices) {
    FriendlyDevice device;
    DevicePeerOptions options;
    options.connections = 8;
    DevicePeer peer(options, device.script());
    {
        DeviceSyncHandle handle = start();
        wait_for(handle, "Paste a Grayjay pairing invite to add your first device.");
        ASSERT_TRUE(handle.send(sync_command::Pair{invite_json(peer)}));
        wait_for(handle, "Device authenticated. Review its fingerprint and approve access.");
        ASSERT_TRUE(handle.send(sync_command::Approve{peer.public_key_text()}));
        wait_for(handle, "Device approved. Sync is ready.");
    }
    // A new run reads the approved device back and can sync with it at once.
    {
        DeviceSyncHandle handle = start();
        SyncStatus status = wait_for(handle, "Approved devices are ready to sync.");
        ASSERT_EQ(status.peers.size(), 1u);
        EXPECT_FALSE(status.peers[0].pending_approval);
        std::vector<PulledChanges> pulled;
        ASSERT_TRUE(handle.send(sync_command::Sync{{{"https://youtube.com/@mine"}}}));
        wait_for(handle, "Device sync is up to date.", &pulled);
        ASSERT_EQ(pulled.size(), 1u);
        EXPECT_EQ(pulled[0].history, (std::vector<std::string>{"https://www.youtube.com/watch?v=phone_vid1",
                                                               "https://youtu.be/phone_vid2"}));

        // The second press confirms.
        ASSERT_TRUE(handle.send(sync_command::Revoke{peer.public_key_text()}));
        ASSERT_TRUE(handle.send(sync_command::Revoke{peer.public_key_text()}));
        wait_for(handle, "Device revoked. Its key can no longer sync.");
        const size_t served = peer.served();
        ASSERT_TRUE(handle.send(sync_command::Sync{{}}));
        wait_for(handle, "Paste a Grayjay pairing invite to add your first device.");
        EXPECT_EQ(peer.served(), served) << "a revoked device is not contacted";
        // Its invite pasted again is refused here, before the device hears of it: reached, it
        // would take this desktop into its trust list.
        ASSERT_TRUE(handle.send(sync_command::Pair{invite_json(peer)}));
        wait_for(handle, "peer was revoked on this device");
        EXPECT_EQ(peer.served(), served) << "the revoked device was asked to pair again";
    }
    DeviceSyncHandle again = start();
    const SyncStatus status = wait_for(again, "Paste a Grayjay pairing invite to add your first device.");
    ASSERT_EQ(status.peers.size(), 1u);
    EXPECT_TRUE(status.peers[0].revoked_at.has_value());
}

}  // namespace
}  // namespace reko

namespace reko {
namespace {

// One state exchange for every way a device can go on after its subscriptions: a device that
// merely leaves ends the exchange without a fault, one that breaks the protocol is reported, and
// what arrived whole before either is kept.
TEST(GrayjayExchange, DevicesThatMisbehave) {
    for (const DeviceAnswer& a : test_support::device_answers()) {
        SCOPED_TRACE(a.name);
        const bool fault = !a.error.empty() && !a.leaves;
        DevicePeer peer([&](PeerConnection& c) {
            if (!c.authorize("Odd") || !c.receive_data()) return;
            if (!test_support::send_first_payload(c, bytes_of(k_device_subscriptions))) return;
            a.act(c);
            // A device that has said all it meant to leaves; one that broke the protocol waits for
            // the program to hang up.
            if (fault) test_support::drain_until_closed(c);
        });
        test_support::SteppingClock clock;
        auto transport = std::move(*GrayjayTransport::create(own_key(), "Reko test"));
        transport->settings().clock = &clock;
        transport->settings().io_timeout = a.io_timeout;
        transport->settings().exchange_timeout = test_support::k_stepped_deadline;
        ASSERT_TRUE(transport->restore_peer(PeerDescriptor{peer.public_key_text(), {"127.0.0.1"}, peer.port()}));
        const ExchangeOutcome outcome = transport->exchange_state(peer.public_key_text());
        EXPECT_EQ(outcome.pulled.subscriptions, std::vector<std::string>{"https://www.youtube.com/@fromphone"});
        EXPECT_TRUE(outcome.pulled.history.empty());
        if (fault) {
            ASSERT_TRUE(outcome.failure);
            EXPECT_EQ(outcome.failure->text().rfind(a.error, 0), 0u) << outcome.failure->text();
        } else {
            EXPECT_FALSE(outcome.failure) << outcome.failure->text();
        }
        peer.finish();
    }
}

TEST(GrayjayPairing, InvitesInEveryFormPairAndBadOnesSayWhy) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& json)> invite;
        const char* error;  // empty: pairs
    };
    const auto url_safe = [](std::string text) {
        for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
        return text;
    };
    const Case cases[] = {
        {"JSON with white space", [](const std::string& j) { return "\n  " + j + " \n"; }, ""},
        {"bare standard base64", [](const std::string& j) { return base64(j); }, ""},
        {"url-safe base64 behind a link", [&](const std::string& j) { return "grayjay://sync/" + url_safe(base64(j)); },
         ""},
        {"base64 after a colon, unpadded",
         [](const std::string& j) {
             std::string b = base64(j);
             while (!b.empty() && b.back() == '=') b.pop_back();
             return "grayjay:" + b;
         },
         ""},
        {"ends in a slash", [](const std::string&) { return std::string("grayjay://sync/"); },
         "pairing failed: unrecognized pairing blob: "},
        {"empty", [](const std::string&) { return std::string("  \n"); }, "pairing failed: pairing invite is empty"},
        {"too large", [](const std::string&) { return std::string(16385, 'A'); },
         "pairing failed: the invite is too long (more than 16384 bytes); copy it again from the device"},
        {"not base64", [](const std::string&) { return std::string("grayjay://sync/@@@"); },
         "pairing failed: invalid base64 value"},
        {"JSON of the wrong shape",
         [](const std::string&) {
             return std::string(R"({"publicKey":"k","addresses":"10.0.0.2","port":1,"pairingCode":"secret-code-77"})");
         },
         "pairing failed: unrecognized pairing blob: `addresses`: invalid type, expected a sequence"},
        {"a number as pairing code, in base64",
         [](const std::string& j) {
             std::string numbered = j;
             numbered.replace(numbered.find("\"secret-code-77\""), 16, "77123456789");
             return base64(numbered);
         },
         "pairing failed: unrecognized pairing blob: `pairingCode`: invalid type, expected a string"},
        {"a pairing code too long to send",
         [](const std::string& j) {
             std::string longer = j;
             longer.replace(longer.find("secret-code-77"), 14, "secret-code-77" + std::string(451, '7'));
             return longer;
         },
         "pairing failed: the pairing code is longer than the 464 bytes a device accepts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevicePeer peer([&](PeerConnection& conn) { (void)conn.authorize("Phone"); });
        auto transport = std::move(*GrayjayTransport::create(own_key(), "Reko test"));
        auto paired = transport->pair(c.invite(invite_json(peer, "secret-code-77")));
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(paired) << paired.error().text();
            EXPECT_EQ(*paired, peer.public_key_text());
            EXPECT_EQ(peer.finish().pairing_code, "secret-code-77");
            ASSERT_TRUE(transport->peer_route(*paired));
            EXPECT_EQ(transport->peer_route(*paired)->port, peer.port());
        } else {
            ASSERT_FALSE(paired);
            EXPECT_EQ(paired.error().text().rfind(c.error, 0), 0u) << paired.error().text();
            // Nothing of the invite is quoted back, its pairing code least of all.
            EXPECT_EQ(paired.error().text().find("secret-code-77"), std::string::npos);
            EXPECT_EQ(paired.error().text().find("77123456789"), std::string::npos);
            EXPECT_EQ(paired.error().text().find("10.0.0.2"), std::string::npos);
        }
    }
}

TEST(GrayjayTransport, AKeyWhoseHalvesDisagreeIsRefused) {
    DeviceKeyPair mismatched = own_key();
    mismatched.public_key[0] ^= 1;
    auto transport = GrayjayTransport::create(mismatched, "Reko test");
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error().text(), "device key unavailable: the device key cannot be used for the handshake");
    EXPECT_TRUE(GrayjayTransport::create(own_key(), "Reko test"));
}

TEST(GrayjayTransport, RestoringChecksTheStoredRouteAndFindsKeysInAnyForm) {
    const std::string key = st::encode_base64(std::vector<uint8_t>(32, 0xfb));  // holds '+' and '/'
    std::string url_safe = key;
    for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (url_safe.back() == '=') url_safe.pop_back();
    struct Case {
        const char* name;
        PeerDescriptor stored;
        bool restores;
    };
    const Case cases[] = {
        {"sound", {key, {"10.0.0.2"}, 12315}, true},
        {"key in another base64 form", {url_safe, {"10.0.0.2"}, 12315}, true},
        {"key of 31 bytes", {st::encode_base64(std::vector<uint8_t>(31, 1)), {"10.0.0.2"}, 12315}, false},
        {"key not base64", {"not a key!", {"10.0.0.2"}, 12315}, false},
        {"no address", {key, {}, 12315}, false},
        {"nine addresses", {key, std::vector<std::string>(9, "10.0.0.2"), 12315}, false},
        {"an empty address", {key, {""}, 12315}, false},
        {"port 0", {key, {"10.0.0.2"}, 0}, false},
        {"port 65536", {key, {"10.0.0.2"}, 65536}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::move(*GrayjayTransport::create(own_key(), "Reko test"));
        auto restored = transport->restore_peer(c.stored);
        if (!c.restores) {
            ASSERT_FALSE(restored);
            EXPECT_EQ(restored.error().text(), "peer store error: stored peer connection metadata is invalid");
            EXPECT_FALSE(transport->peer_route(c.stored.public_key));
            continue;
        }
        ASSERT_TRUE(restored);
        // Found by either form of its key, and forgotten by either.
        for (const std::string& form : {key, url_safe}) {
            auto route = transport->peer_route(form);
            ASSERT_TRUE(route) << form;
            EXPECT_EQ(route->public_key, key);
        }
        transport->forget_peer(url_safe);
        EXPECT_FALSE(transport->peer_route(key));
        transport->forget_peer(key);  // absent: nothing happens
    }
}

// A device that takes the connection and the state exchange request and then holds on to the
// connection without a word until the test lets it go.
struct SilentDevice {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    bool holding = false;

    DevicePeer::Script script() {
        return [this](PeerConnection& c) {
            if (!c.authorize("Silent")) return;
            if (!c.receive_data()) return;
            std::unique_lock lock(mutex);
            holding = true;
            released_cv.notify_all();
            released_cv.wait(lock, [&] { return released; });
        };
    }
    bool wait_until_holding() {
        std::unique_lock lock(mutex);
        return released_cv.wait_for(lock, 60s, [&] { return holding; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        released_cv.notify_all();
    }
};

TEST_F(EndToEnd, ClosingTheWindowDuringASilentDeviceReturnsAtOnce) {
    // The transport's own time-outs are an hour: only the stop signal can end its waits, and a
    // drop that waited for them would run into the test's time limit.
    SilentDevice first;
    SilentDevice second;
    DevicePeer first_peer(first.script());
    DevicePeer second_peer(second.script());
    PeerRecord a;
    a.id = a.descriptor.public_key = first_peer.public_key_text();
    a.name = "first";
    a.descriptor.addresses = {"127.0.0.1"};
    a.descriptor.port = first_peer.port();
    PeerRecord b = a;
    b.id = b.descriptor.public_key = second_peer.public_key_text();
    b.name = "second";
    b.descriptor.port = second_peer.port();
    ASSERT_TRUE(peer_store::write(store(), {a, b}));
    auto handle = std::make_unique<DeviceSyncHandle>(start([](GrayjayTransport& transport) {
        transport.settings().connect_timeout = 1h;
        transport.settings().io_timeout = 1h;
        transport.settings().exchange_timeout = 1h;
    }));
    wait_for(*handle, "Approved devices are ready to sync.");
    ASSERT_TRUE(handle->send(sync_command::Sync{{{"https://youtube.com/@mine"}}}));
    ASSERT_TRUE(first.wait_until_holding());

    // The handle is dropped on a thread of its own, so a drop that waited for the device fails
    // here, at this test's own deadline, rather than at the test program's.
    std::mutex mutex;
    std::condition_variable dropped_cv;
    bool dropped = false;
    std::thread closing([&] {
        handle.reset();
        std::lock_guard lock(mutex);
        dropped = true;
        dropped_cv.notify_all();
    });
    bool returned = false;
    {
        std::unique_lock lock(mutex);
        returned = dropped_cv.wait_for(lock, 30s, [&] { return dropped; });
    }
    EXPECT_TRUE(returned) << "closing waited for the silent device";
    // The window's side has returned while the first device still holds its connection; the
    // second was never called.
    {
        std::lock_guard lock(first.mutex);
        EXPECT_TRUE(first.holding && !first.released);
    }
    EXPECT_EQ(second_peer.served(), 0u);
    // Let go, the devices answer, and a drop that ignored the stop signal ends too.
    first.release();
    second.release();
    closing.join();
}

// A device that no longer accepts this desktop refuses the sync; its row says so, not that a
// pairing failed.
TEST_F(EndToEnd, ADeviceThatRefusesTheSyncIsNamedForIt) {
    DevicePeer refusing([](PeerConnection& c) {
        (void)c.receive_packet();
        (void)c.send_packet(uint8_t(st::Opcode::Notify), uint8_t(st::NotifySubopcode::Unauthorized), 0, {});
        test_support::drain_until_closed(c);
    });
    PeerRecord record;
    record.id = record.descriptor.public_key = refusing.public_key_text();
    record.name = "refusing";
    record.descriptor.addresses = {"127.0.0.1"};
    record.descriptor.port = refusing.port();
    ASSERT_TRUE(peer_store::write(store(), {record}));
    DeviceSyncHandle handle = start();
    wait_for(handle, "Approved devices are ready to sync.");
    ASSERT_TRUE(handle.send(sync_command::Sync{{}}));
    const SyncStatus status = wait_for(handle, "1 device operation(s) failed.");
    ASSERT_EQ(status.peers.size(), 1u);
    EXPECT_EQ(status.peers[0].last_error, "the device refused the sync");
}

}  // namespace
}  // namespace reko
