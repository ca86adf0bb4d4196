// Device sync end to end on loopback: the worker and the Grayjay transport against a test device
// that holds its own key — pairing by invite, approval, a state exchange both ways merged into
// the library and the history, revocation, a restart, and devices that misbehave.

#include <gtest/gtest.h>

#include <atomic>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "history_store/readers.h"
#include "library/reader.h"
#include "platform/wire/gzip.h"
#include "sync/device_identity.h"
#include "sync/grayjay_records.h"
#include "sync/grayjay_transport.h"
#include "sync/peer_store.h"
#include "tests/support/device_peer.h"
#include "tests/support/temp_dir.h"

namespace reko {
namespace {

namespace fs = std::filesystem;
namespace st = sync_transport;
using namespace std::chrono_literals;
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

const std::string k_device_subscriptions =
    write_subscriptions_package(SyncSubscriptionsPackage{subscriptions_for(std::vector<std::string>{"https://www.youtube.com/@fromphone"}, 5), {}});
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
                    (void)st::send_data(c.session(), uint8_t(DataSubopcode::Subscriptions), bytes_of(k_device_subscriptions));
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

    DeviceSyncHandle start() {
        const DeviceKeyPair key = own_key();
        return device_sync::start_worker(std::make_unique<GrayjayTransport>(key, "Reko test"),
                                         device_public_key_text(key), store());
    }

    static SyncStatus wait_for(DeviceSyncHandle& handle, std::string_view text, std::vector<PulledChanges>* pulled = nullptr) {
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
    while (app.device_sync().status().text != "Device sync is up to date." && std::chrono::steady_clock::now() < deadline) {
        app.sync(doc, mavo_ui::widget::SyncCtx{mavo_ui::widget::Clock::now()});
        std::this_thread::sleep_for(2ms);
    }
    app.sync(doc, mavo_ui::widget::SyncCtx{mavo_ui::widget::Clock::now()});
    ASSERT_EQ(app.device_sync().status().text, "Device sync is up to date.");
    Catalogue read;
    read_shared_library(doc, read);
    EXPECT_NE(std::find(read.subscriptions.begin(), read.subscriptions.end(), "https://youtube.com/@fromphone"),
              read.subscriptions.end());
    EXPECT_NE(std::find(app.state().history.begin(), app.state().history.end(), "phone_vid1"), app.state().history.end());
    EXPECT_NE(std::find(app.state().history.begin(), app.state().history.end(), "phone_vid2"), app.state().history.end());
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
        EXPECT_EQ(pulled[0].history,
                  (std::vector<std::string>{"https://www.youtube.com/watch?v=phone_vid1", "https://youtu.be/phone_vid2"}));

        ASSERT_TRUE(handle.send(sync_command::Revoke{peer.public_key_text()}));
        wait_for(handle, "Device revoked. Its key can no longer sync.");
        const size_t served = peer.served();
        ASSERT_TRUE(handle.send(sync_command::Sync{{}}));
        wait_for(handle, "Device sync is up to date.");
        EXPECT_EQ(peer.served(), served) << "a revoked device is not contacted";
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

// One state exchange against a device that answers the request its own way.
struct Misbehaving {
    const char* name;
    std::function<void(PeerConnection&)> answer;  // after authorization and the request
    const char* error;                            // empty: the exchange succeeds
    std::vector<std::string> subscriptions;       // pulled when it succeeds
};

TEST(GrayjayExchange, DevicesThatMisbehave) {
    const std::vector<uint8_t> subscriptions(k_device_subscriptions.begin(), k_device_subscriptions.end());
    // Made before any device answers: a slow answer would only look like a silent device.
    const std::vector<uint8_t> bomb = *mavo_wire::gzip::compress(std::vector<uint8_t>(st::MAX_SYNC_PAYLOAD + 1, 0), 9);
    std::string unreadable_history = "[";
    for (int i = 0; i < 100000; ++i)
        unreadable_history +=
            fmt::format("{}{{\"video\":{{\"url\":\"\xff\xfe{}\"}},\"watchedAt\":-99999999999999}}", i ? "," : "", i);
    unreadable_history += "]";
    const Misbehaving cases[] = {
        {"answers and closes",
         [&](PeerConnection& c) { (void)st::send_data(c.session(), 202, subscriptions); },
         "", {"https://www.youtube.com/@fromphone"}},
        {"answers and falls silent",
         [&](PeerConnection& c) {
             (void)st::send_data(c.session(), 202, subscriptions);
             std::this_thread::sleep_for(4s);
         },
         "", {"https://www.youtube.com/@fromphone"}},
        {"answers, then sends a frame that does not decrypt",
         [&](PeerConnection& c) {
             (void)st::send_data(c.session(), 202, subscriptions);
             const std::vector<uint8_t> garbage(64, 0x41);
             c.send_raw_frame(garbage);
             std::this_thread::sleep_for(500ms);
         },
         "transport error: noise: ", {}},
        {"a gzip bomb",
         [&](PeerConnection& c) {
             c.send_packet(4, 202, 1, bomb);
             std::this_thread::sleep_for(500ms);
         },
         "transport error: decompressed sync payload exceeds resource bound", {}},
        {"pings without end",
         [&](PeerConnection& c) {
             (void)st::send_data(c.session(), 202, subscriptions);
             const auto until = std::chrono::steady_clock::now() + 9s;
             while (std::chrono::steady_clock::now() < until && c.send_packet(0, 0, 0, {}))
                 std::this_thread::sleep_for(20ms);
         },
         "", {"https://www.youtube.com/@fromphone"}},
        {"a history that does not read",
         [&](PeerConnection& c) {
             (void)st::send_data(c.session(), 202, subscriptions);
             (void)st::send_data(c.session(), 203, bytes_of(unreadable_history));
         },
         "", {"https://www.youtube.com/@fromphone"}},
    };
    for (const Misbehaving& m : cases) {
        SCOPED_TRACE(m.name);
        DevicePeer peer([&](PeerConnection& c) {
            if (!c.authorize("Odd")) return;
            auto request = c.receive_data();
            if (!request) return;
            m.answer(c);
        });
        GrayjayTransport transport(own_key(), "Reko test");
        transport.settings().io_timeout = 3s;
        transport.settings().exchange_timeout = 6s;
        ASSERT_TRUE(transport.restore_peer(PeerDescriptor{peer.public_key_text(), {"127.0.0.1"}, peer.port()}));
        auto pulled = transport.exchange_state(peer.public_key_text());
        if (std::string(m.error).empty()) {
            ASSERT_TRUE(pulled) << pulled.error().text();
            EXPECT_EQ(pulled->subscriptions, m.subscriptions);
            EXPECT_TRUE(pulled->history.empty());
        } else {
            ASSERT_FALSE(pulled);
            EXPECT_EQ(pulled.error().text().rfind(m.error, 0), 0u) << pulled.error().text();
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
        {"url-safe base64 behind a link", [&](const std::string& j) { return "grayjay://sync/" + url_safe(base64(j)); }, ""},
        {"base64 after a colon, unpadded",
         [](const std::string& j) {
             std::string b = base64(j);
             while (!b.empty() && b.back() == '=') b.pop_back();
             return "grayjay:" + b;
         },
         ""},
        {"ends in a slash", [](const std::string&) { return std::string("grayjay://sync/"); }, "pairing failed: unrecognized pairing blob: "},
        {"empty", [](const std::string&) { return std::string("  \n"); }, "pairing failed: pairing invite is empty or too large"},
        {"too large", [](const std::string&) { return std::string(16385, 'A'); }, "pairing failed: pairing invite is empty or too large"},
        {"not base64", [](const std::string&) { return std::string("grayjay://sync/@@@"); }, "pairing failed: invalid base64 value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> seen_code;
        DevicePeer peer([&](PeerConnection& conn) { (void)conn.authorize("Phone"); });
        GrayjayTransport transport(own_key(), "Reko test");
        auto paired = transport.pair(c.invite(invite_json(peer, "secret-code-77")));
        const auto& observed = peer.finish(std::string(c.error).empty() ? 30s : 1s);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(paired) << paired.error().text();
            EXPECT_EQ(*paired, peer.public_key_text());
            EXPECT_EQ(observed.pairing_code, "secret-code-77");
            ASSERT_TRUE(transport.peer_route(*paired));
            EXPECT_EQ(transport.peer_route(*paired)->port, peer.port());
        } else {
            ASSERT_FALSE(paired);
            EXPECT_EQ(paired.error().text().rfind(c.error, 0), 0u) << paired.error().text();
            EXPECT_EQ(paired.error().text().find("secret-code-77"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace reko
