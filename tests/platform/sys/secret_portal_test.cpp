// The desktop portal's secret over a private session bus: the real portal in front of a keyring
// gives the same material every time; a portal of our own shows that material arrives whole and
// that a missing bus, a missing portal, a refusal, silence and a flood each end with a readable
// error.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/sys/secret_portal.h"
#include "tests/support/desktop_portal.h"
#include "tests/support/secret_portal_service.h"

namespace runtime_portal_xdg {
namespace {

using Behaviour = reko::test_support::SecretPortalService::Behaviour;
using std::chrono::milliseconds;

// Gives each test its own D-Bus daemon through GLib's GTestDBus; address_ carries its address to
// the portal helpers. Tests skip rather than fail where dbus-daemon is not installed.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        gchar* daemon = g_find_program_in_path("dbus-daemon");
        if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed";
        g_free(daemon);
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        // g_test_dbus_up starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it. That is how
        // Secret::retrieve, which takes no address, reaches this bus.
        g_test_dbus_up(bus_);
        address_ = g_test_dbus_get_bus_address(bus_);
    }
    void TearDown() override {
        // bus_ stays null when SetUp skipped before creating it, so there is nothing to shut down.
        if (!bus_) return;
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    GTestDBus* bus_ = nullptr;
    std::string address_;
};

TEST_F(PrivateBus, TheDesktopPortalGivesTheSameMaterialEachTime) {
    reko::test_support::DesktopPortal portal(address_);
    // Skips when the real portal cannot be brought up on this bus; problem() says why.
    if (!portal.ready()) GTEST_SKIP() << portal.problem();

    auto first = Secret::retrieve(milliseconds(15000));
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_GE(first->size(), 16u);
    auto second = Secret::retrieve(milliseconds(15000));
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(second->bytes(), first->bytes());
}

TEST_F(PrivateBus, MaterialArrivesWhole) {
    std::vector<uint8_t> material(4000);
    // With 7 being odd, i * 7 + 1 runs through all 256 byte values before repeating. Adjacent
    // bytes always differ, so a dropped, repeated or shifted piece shows in the comparison.
    for (size_t i = 0; i < material.size(); ++i) material[i] = uint8_t(i * 7 + 1);
    reko::test_support::SecretPortalService portal(address_, material);
    ASSERT_TRUE(portal.ready());
    auto read = Secret::retrieve(milliseconds(5000));
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->bytes(), material);
}

TEST_F(PrivateBus, PortalFailuresGiveReadableErrors) {
    struct Case {
        const char* name;
        std::optional<Behaviour> behaviour;  // none: nobody owns the portal's name
        milliseconds timeout;
        const char* starts_with;
    };
    // Each case needs its error text to start with its own prefix. The silent case gets a short
    // timeout so that retrieve's own deadline ends it quickly.
    const Case cases[] = {
        {"no portal", std::nullopt, milliseconds(3000), "the desktop portal is not available: "},
        {"refusal", Behaviour::Refuse, milliseconds(3000), "the secret portal refused the request"},
        {"cancelled", Behaviour::Cancel, milliseconds(3000), "the secret portal request was cancelled"},
        {"silence", Behaviour::Silent, milliseconds(400), "the secret portal did not answer in time"},
        {"flood", Behaviour::Flood, milliseconds(5000), "the secret portal sent too much material"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service lives for one iteration only. Each case therefore starts with the portal
        // name unowned, or owned afresh with that case's behaviour.
        std::optional<reko::test_support::SecretPortalService> portal;
        if (c.behaviour) {
            portal.emplace(address_, std::vector<uint8_t>(32, 1), *c.behaviour);
            ASSERT_TRUE(portal->ready());
        }
        auto result = Secret::retrieve(c.timeout);
        ASSERT_FALSE(result);
        // rfind from position 0 returns 0 only when the text begins with starts_with, so this
        // tests a prefix and lets the rest of the text carry detail.
        EXPECT_EQ(result.error().text.rfind(c.starts_with, 0), 0u) << result.error().text;
    }
}

// This is not a PrivateBus test. It points the session bus address at a socket path that cannot
// exist, then restores the variable before any assertion. A failed assertion therefore cannot
// leave the bogus value behind for later tests.
TEST(SecretPortal, NoSessionBusIsAnError) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    std::string kept = saved ? saved : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/reko-no-bus", 1);
    auto result = Secret::retrieve(milliseconds(2000));
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text.rfind("no session bus: ", 0), 0u) << result.error().text;
}

}  // namespace
}  // namespace runtime_portal_xdg
