/*
 * Runs a GLib main loop on its own thread with a private context, connects to the given bus
 * address, registers a RetrieveSecret handler at the portal's desktop object path and requests the
 * portal's well-known name; ready_ is set once that request is answered. Each call derives a
 * request object path from the caller's unique name and its handle_token, takes the caller's
 * descriptor from the message, and acts by behaviour_. Except when Silent, it returns the path and
 * then emits Response on it with a code and an empty results dictionary. The destructor stops the
 * loop before closing held descriptors and joining writer threads.
 */
#include "tests/support/secret_portal_service.h"

#include <gio/gunixfdlist.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace reko::test_support {

namespace {

// The handler unpacks parameters as "(h@a{sv})", matching the method declared here; only this
// first interface is registered.
constexpr const char* k_introspection = R"(<node>
  <interface name="org.freedesktop.portal.Secret">
    <method name="RetrieveSecret">
      <arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// Stops quietly on the first failed or zero-byte write; with SIGPIPE ignored, a reader that has
// gone only ends the loop.
void write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace

SecretPortalService::SecretPortalService(std::string bus_address, std::vector<uint8_t> material, Behaviour behaviour)
    : address_(std::move(bus_address)), material_(std::move(material)), behaviour_(behaviour) {
    // A reader that stops early must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    // The context is private and pushed as thread default in run(), so the connection's callbacks
    // are dispatched on the service thread, not in the test's default context.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { run(); });
    // Waits at most 10 s; on time-out the constructor still returns and ready() stays false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The loop is quit and its thread joined first, so run() closes the connection before any pipe is
// closed; closing the held descriptors then gives a Silent caller end of file.
SecretPortalService::~SecretPortalService() {
    g_main_loop_quit(loop_);
    thread_.join();
    for (int fd : held_fds_) ::close(fd);
    for (std::thread& writer : writers_) writer.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void SecretPortalService::run() {
    g_main_context_push_thread_default(context_);
    connection_ =
        g_dbus_connection_new_for_address_sync(address_.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (connection_) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_introspection, nullptr);
        static const GDBusInterfaceVTable vtable{on_method, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // Flag 4 asks not to be queued behind another owner of the name.
        GVariant* owned = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, nullptr);
        if (owned) {
            g_variant_unref(owned);
            ready_ = true;
        }
        // Blocks until the destructor quits the loop.
        g_main_loop_run(loop_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    g_main_context_pop_thread_default(context_);
}

// self is the `this` passed at registration; methods other than RetrieveSecret get no reply.
void SecretPortalService::on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                    gpointer self) {
    if (g_strcmp0(method, "RetrieveSecret") == 0)
        static_cast<SecretPortalService*>(self)->retrieve(sender, parameters, invocation);
}

void SecretPortalService::retrieve(const gchar* sender, GVariant* parameters, GDBusMethodInvocation* invocation) {
    ++calls_;
    gint32 index = -1;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(h@a{sv})", &index, &options);
    // When the options hold no handle_token, the token is "t".
    const gchar* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    // Example: sender ":1.42" with token "t" gives
    // "/org/freedesktop/portal/desktop/request/1_42/t".
    std::string caller = sender[0] == ':' ? sender + 1 : sender;
    for (char& c : caller)
        if (c == '.') c = '_';
    const std::string path = "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
    g_variant_unref(options);

    GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
    // The descriptor from the fd list is a duplicate this code must close; without a list, fd is
    // -1.
    const int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
    uint32_t response = 0;
    switch (behaviour_) {
        case Behaviour::Answer:
            write_all(fd, material_);
            ::close(fd);
            break;
        case Behaviour::Refuse:
            ::close(fd);
            response = 2;
            break;
        case Behaviour::Cancel:
            ::close(fd);
            response = 1;
            break;
        // Answers the call but never emits Response, and keeps the pipe open until the destructor,
        // so a reader waits.
        case Behaviour::Silent:
            held_fds_.push_back(fd);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
            return;
        // The 128 KiB write runs on its own thread, since it can block while the pipe is full and
        // the loop must go on to answer.
        case Behaviour::Flood:
            writers_.emplace_back([fd] {
                write_all(fd, std::vector<uint8_t>(128 * 1024, 0x5a));
                ::close(fd);
            });
            break;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    // Emitted to the sender only, after the method's reply, on the path that reply named.
    g_dbus_connection_emit_signal(connection_, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", response, &results), nullptr);
}

}  // namespace reko::test_support
