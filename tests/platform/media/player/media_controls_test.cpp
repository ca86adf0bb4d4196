// The desktop's media-player controls on a private session bus: another program sees what is
// playing and can play and pause the player; addresses from outside are never opened; without a
// bus everything stays off and quiet.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/doc/document.h"
#include "platform/media/media_controls.h"
#include "platform/media/video_player.h"
#include "tests/support/temp_dir.h"

namespace media::controls {
namespace {

using mavo_ui::widget::video_player::VideoPlayer;
using std::chrono::milliseconds;

// Object path and interface of the MPRIS player; every client call below is sent to this path.
constexpr const char* k_path = "/org/mpris/MediaPlayer2";
constexpr const char* k_player = "org.mpris.MediaPlayer2.Player";

// Keeps the UI side turning until `done` holds, at most a few seconds.
bool pump_until(const std::function<void()>& pump, const std::function<bool()>& done) {
    // A hard limit, so a controls object that never answers fails the assertion instead of hanging
    // the test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The controls answer bus traffic only while this thread pumps them, so waiting means
        // pumping rather than blocking.
        pump();
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// A private session bus for the test; its address replaces the user's for the process.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        gchar* daemon = g_find_program_in_path("dbus-daemon");
        // With no daemon the test is skipped; bus_ stays null, which is why TearDown checks it
        // first.
        if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed";
        g_free(daemon);
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        // g_test_dbus_up starts the daemon and points the process's session bus address at it, so
        // code under test finds this bus; address_ is kept for clients.
        g_test_dbus_up(bus_);
        address_ = g_test_dbus_get_bus_address(bus_);
    }
    void TearDown() override {
        if (!bus_) return;
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    // What another program on the bus does, on its own thread, as it would in its own process.
    struct Client {
        // Owned by the client; null if connecting failed, in which case every call below reports
        // an error.
        GDBusConnection* connection = nullptr;

        explicit Client(const std::string& address) {
            // The message-bus flag makes the connection register with the bus, which is needed
            // before calling named services on it.
            connection = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        }
        ~Client() {
            if (connection) g_object_unref(connection);
        }

        // The reply, or the error's message.
        std::pair<GVariant*, std::string> call(const std::string& name, const char* interface, const char* method,
                                               GVariant* args) {
            GError* error = nullptr;
            // Synchronous with a 5 s timeout: it blocks its thread, so clients run on their own
            // thread while the test thread pumps the controls.
            GVariant* reply = g_dbus_connection_call_sync(connection, name.c_str(), k_path, interface, method, args,
                                                          nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            // An empty message means success; the caller owns a non-null reply and must unref it.
            std::string message = error ? error->message : "";
            g_clear_error(&error);
            return {reply, message};
        }

        // Returns the property in GVariant's printed text form, e.g. 'Paused' with its quotes, or
        // nullopt if the Get call failed.
        std::optional<std::string> property(const std::string& name, const char* key) {
            auto [reply, error] =
                call(name, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", k_player, key));
            if (!reply) return std::nullopt;
            GVariant* value = nullptr;
            // "(v)" unpacks the boxed value with a new reference, which is released below together
            // with the reply.
            g_variant_get(reply, "(v)", &value);
            gchar* printed = g_variant_print(value, FALSE);
            std::string text = printed;
            g_free(printed);
            g_variant_unref(value);
            g_variant_unref(reply);
            return text;
        }
    };

    GTestDBus* bus_ = nullptr;
    std::string address_;
};

TEST_F(PrivateBus, AnotherProgramSeesThePlayerAndPlaysIt) {
    mavo::doc::Document document;
    // The synthesized engine plays without a decoder, so only the controls' own behaviour is under
    // test.
    VideoPlayer player = VideoPlayer::with_engine(media::engine::MediaEngine::new_synthesized());
    ASSERT_TRUE(player.open("https://media.example/clip.mp4"));
    // The title carries markup and the artwork is a local file; the metadata checks below expect
    // the markup kept as plain text and the local file left out.
    player.set_now_playing("Never <b>bold</b>", "Night Owl", "file:///home/user/secret.png");
    player.enable_mpris("mavo-test", "Mavo Test");
    ASSERT_TRUE(
        pump_until([&] { player.pump_media_controls(); }, [&] { return player.media_controls()->is_active(); }));
    const std::string name = player.media_controls()->bus_name();
    // rfind with position 0 is a prefix test: the bus name starts with the given identity and an
    // instance suffix.
    EXPECT_EQ(name.rfind("org.mpris.MediaPlayer2.mavo-test.instance", 0), 0u) << name;

    // Atomic because the client thread sets it while the pump loop reads it.
    std::atomic<bool> done = false;
    std::optional<std::string> status_before, status_after, metadata;
    std::string open_error;
    // The client reads status and metadata, toggles playback, then asks to open a local file, in
    // that order on one connection.
    std::thread other([&] {
        Client client(address_);
        status_before = client.property(name, "PlaybackStatus");
        metadata = client.property(name, "Metadata");
        auto [reply, error] = client.call(name, k_player, "PlayPause", nullptr);
        if (reply) g_variant_unref(reply);
        auto [opened, refusal] = client.call(name, k_player, "OpenUri", g_variant_new("(s)", "file:///etc/passwd"));
        if (opened) g_variant_unref(opened);
        open_error = refusal;
        done = true;
    });
    // The test thread must keep pumping while the client waits on its synchronous calls, or each
    // call would sit until its 5 s timeout.
    const bool finished = pump_until([&] { player.pump_media_controls(); }, [&] { return done.load(); });
    // Joined before the assertion so the thread never outlives the locals it captured by
    // reference.
    other.join();
    ASSERT_TRUE(finished);

    // An opened stream waits paused, so PlayPause is expected to switch it to playing.
    EXPECT_EQ(status_before, "'Paused'");
    ASSERT_TRUE(metadata);
    EXPECT_NE(metadata->find("'xesam:title': <'Never <b>bold</b>'>"), std::string::npos) << *metadata;
    EXPECT_NE(metadata->find("'xesam:artist': <['Night Owl']>"), std::string::npos) << *metadata;
    EXPECT_EQ(metadata->find("secret.png"), std::string::npos) << "a local file offered as artwork";
    EXPECT_TRUE(player.is_playing());
    EXPECT_FALSE(open_error.empty()) << "OpenUri must be refused";

    // After the toggle, a second client reads the status again to check that the bus reports the
    // player's new state.
    player.pump_media_controls();
    std::atomic<bool> asked = false;
    std::thread again([&] {
        Client client(address_);
        status_after = client.property(name, "PlaybackStatus");
        asked = true;
    });
    pump_until([&] { player.pump_media_controls(); }, [&] { return asked.load(); });
    again.join();
    EXPECT_EQ(status_after, "'Playing'");
}

TEST_F(PrivateBus, CommandsArriveOnceAndInOrder) {
    // MediaControls on its own, without a player: commands come out of pump() for the caller to
    // act on.
    MediaControls controls("mavo-test", "Mavo Test");
    controls.set_now_playing({"Clip", "Maker", "", 180'000});
    ASSERT_TRUE(pump_until([&] { (void)controls.pump(); }, [&] { return controls.is_active(); }));
    const std::string name = controls.bus_name();

    std::atomic<bool> done = false;
    std::thread other([&] {
        Client client(address_);
        for (const char* method : {"Play", "Pause"}) {
            auto [reply, error] = client.call(name, k_player, method, nullptr);
            if (reply) g_variant_unref(reply);
        }
        // MPRIS offsets are in microseconds; -5'000'000 is five seconds back and must arrive
        // unchanged as SeekBy.
        auto [sought, error] = client.call(name, k_player, "Seek", g_variant_new("(x)", gint64(-5'000'000)));
        if (sought) g_variant_unref(sought);
        // Another track's position is not ours to take.
        auto [moved, refusal] =
            client.call(name, k_player, "SetPosition", g_variant_new("(ox)", "/org/other/Track/1", gint64(1'000'000)));
        // No command is expected from this call: the expected list goes straight from SeekBy to
        // Stop.
        if (moved) g_variant_unref(moved);
        // Three identical Stops must each come through, so repeated commands are not merged.
        for (int i = 0; i < 3; ++i) {
            auto [reply, e] = client.call(name, k_player, "Stop", nullptr);
            if (reply) g_variant_unref(reply);
        }
        done = true;
    });
    std::vector<MediaCommand> taken;
    const bool finished = pump_until(
        [&] {
            for (auto& c : controls.pump()) taken.push_back(c);
        },
        [&] { return done.load(); });
    other.join();
    ASSERT_TRUE(finished);
    // One more pump after the join collects any command queued after the loop's last pump.
    for (auto& c : controls.pump()) taken.push_back(c);

    const std::vector<MediaCommand> expected = {command::Play{}, command::Pause{}, command::SeekBy{-5'000'000},
                                                command::Stop{}, command::Stop{},  command::Stop{}};
    EXPECT_EQ(taken, expected);
    // pump hands each command out once; a further call returns nothing.
    EXPECT_TRUE(controls.pump().empty());
}

// Restores one environment variable when the test ends.
struct EnvOverride {
    std::string name;
    std::optional<std::string> old;
    EnvOverride(std::string key, const char* value) : name(std::move(key)) {
        if (const char* now = std::getenv(name.c_str())) old = now;
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    ~EnvOverride() {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(MediaControlsWithoutBus, StayOffQuietly) {
    reko::test_support::TempDir runtime;
    // Unsets the address and points the runtime directory at an empty temporary one, so neither
    // supplies a session bus.
    EnvOverride address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EnvOverride dir("XDG_RUNTIME_DIR", runtime.path().c_str());
    EXPECT_EQ(session_bus_address(), std::nullopt);

    VideoPlayer player = VideoPlayer::with_engine(media::engine::MediaEngine::new_synthesized());
    player.enable_mpris("mavo-test", "Mavo Test");
    // MPRIS still counts as enabled even though the controls are unavailable.
    ASSERT_TRUE(player.mpris_enabled());
    EXPECT_FALSE(player.media_controls()->is_available());
    player.set_now_playing("Clip", "Maker", "");
    // Pumping with no bus must neither fail nor make the controls active.
    player.pump_media_controls();
    EXPECT_FALSE(player.media_controls()->is_active());
}

TEST(MediaControlsIdentifier, OnlyBusNameElementsAreAccepted) {
    struct Case {
        std::string_view text;
        bool ok;
    };
    // 64 characters is accepted and 65 refused, marking the length limit from both sides.
    const std::string longest(64, 'a');
    const std::string too_long(65, 'a');
    // A dot is refused as more than one element; a leading digit, space, non-ASCII letter or
    // embedded NUL fail too; the explicit length 3 keeps the NUL inside the view.
    const Case cases[] = {
        {"mavo-reko", true},  {"Reko_2", true},  {"", false},     {"2reko", false},
        {"reko.evil", false}, {"re ko", false},  {"réko", false}, {std::string_view("x\0y", 3), false},
        {longest, true},      {too_long, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_bus_name_element(c.text), c.ok) << c.text;

    // An identifier that fails the check leaves the controls unavailable, and pump returns
    // nothing.
    MediaControls refused("reko.evil", "Reko");
    EXPECT_FALSE(refused.is_available());
    EXPECT_TRUE(refused.pump().empty());
}

}  // namespace
}  // namespace media::controls
