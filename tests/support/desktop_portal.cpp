/*
 * Runs the keyring daemon and the desktop portal as child processes of the test, with an
 * environment that points them at the given session bus and at a temporary home. The constructor
 * first checks that both programs exist and can be executed. It then creates a private runtime
 * folder, starts the keyring with a password on its standard input, starts the portal, and polls
 * the bus until both services own their names. Each failure stops construction and leaves a reason
 * in problem_. The destructor signals and then reaps every child that was started.
 */
#include "tests/support/desktop_portal.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <utility>
#include <filesystem>
#include <thread>

namespace reko::test_support {

namespace {

constexpr const char* k_keyring = "/usr/bin/gnome-keyring-daemon";
constexpr const char* k_portal = "/usr/libexec/xdg-desktop-portal";

// Returns false when the call fails or gets no reply within 2000 ms, so a bus that is not yet
// answering counts as "no owner".
bool name_has_owner(GDBusConnection* connection, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

DesktopPortal::DesktopPortal(std::string bus_address) : address_(std::move(bus_address)) {
    if (::access(k_keyring, X_OK) != 0 || ::access(k_portal, X_OK) != 0) {
        problem_ = "gnome-keyring or xdg-desktop-portal is not installed";
        return;
    }
    // The runtime folder becomes XDG_RUNTIME_DIR for both children and is limited to owner
    // permissions, 0700.
    const std::filesystem::path run = home_.path() / "run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    // The keyring reads the login password on its standard input and unlocks a new keyring with it.
    if (spawn({k_keyring, "--foreground", "--unlock", "--components=secrets"}, "reko-test-login") < 0 ||
        spawn({k_portal, "--replace"}, "") < 0) {
        problem_ = "could not start the portal programs";
        return;
    }
    // The two names may appear some time after the processes start, so readiness comes from the
    // bus rather than from the successful spawns.
    ready_ = wait_for_names();
    if (!ready_) problem_ = "the portal did not appear on the bus";
}

// Every child is sent SIGTERM before any wait, so both shut down in parallel, and waitpid reaps
// each one.
DesktopPortal::~DesktopPortal() {
    for (pid_t child : children_) ::kill(child, SIGTERM);
    for (pid_t child : children_) ::waitpid(child, nullptr, 0);
}

// Returns the child's pid, or -1 when the pipe or the fork fails. The child reads `input` from its
// standard input, and closing the write end afterwards gives it end-of-file.
pid_t DesktopPortal::spawn(const std::vector<std::string>& argv, const std::string& input) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    // Everything the child needs is made before the fork: between fork and exec only
    // async-signal-safe calls are allowed.
    const std::string home = home_.path().string();
    const std::vector<std::pair<std::string, std::string>> overrides = {
        {"DBUS_SESSION_BUS_ADDRESS", address_},
        {"HOME", home},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_RUNTIME_DIR", home + "/run"},
        // The keyring's portal backend serves this desktop.
        {"XDG_CURRENT_DESKTOP", "gnome"},
    };
    std::vector<std::string> environment;
    // Copies the parent's environment, leaving out DISPLAY and every name in `overrides`; the
    // overrides are appended afterwards. A parent HOME is therefore dropped and replaced by the
    // temporary home. An entry without '=' is compared as a whole, because find returns npos.
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = name == "DISPLAY";
        for (const auto& [key, value] : overrides) replaced = replaced || name == key;
        if (!replaced) environment.emplace_back(text);
    }
    for (const auto& [key, value] : overrides) environment.push_back(key + "=" + value);
    // envp points into the strings held by `environment`, which is not changed again and outlives
    // the execve.
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The child's standard output and standard error go to /dev/null.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    const pid_t pid = ::fork();
    // When execve fails the child leaves through _exit(127), so none of the parent's exit handlers
    // run in the copied process.
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(null);
    ::close(in[0]);
    // Input is written only when the fork succeeded, and only children that really started are
    // recorded for the destructor.
    if (pid > 0) {
        if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
        children_.push_back(pid);
    }
    ::close(in[1]);
    return pid;
}

// Opens its own client connection to the bus address, and polls every 20 ms for up to 20 s until
// both names have an owner. The connection is closed and released whichever way the loop ends.
bool DesktopPortal::wait_for_names() {
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address_.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (!connection) return false;
    bool ready = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (name_has_owner(connection, "org.freedesktop.secrets") &&
            name_has_owner(connection, "org.freedesktop.portal.Desktop")) {
            ready = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return ready;
}

}  // namespace reko::test_support
