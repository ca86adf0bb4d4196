/*
 * Fetches the portal's secret material over a private session-bus connection that runs its own
 * main context, so no other loop dispatches its signals. The Response signal is subscribed on the
 * request path before RetrieveSecret is called, and the write end of a pipe is handed over. The
 * loop then drains the context, reads the pipe without blocking and checks a single deadline. It
 * succeeds only once it has seen both end-of-file and a zero response. Call releases the GLib
 * objects on every exit, and SecretMaterial and the local guards zero every copy of the bytes.
 */
#include "platform/sys/secret_portal.h"

#include <errno.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/base/c_handle.h"
#include "platform/base/glib_error.h"
#include "platform/base/glib_text.h"
#include "platform/sys/fd.h"

namespace runtime_portal_xdg {

namespace {

constexpr const char* k_portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* k_portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* k_secret_interface = "org.freedesktop.portal.Secret";
constexpr const char* k_request_interface = "org.freedesktop.portal.Request";
constexpr int k_poll_step_ms = 10;

mavo::Err<PortalError> portal_error(std::string text) { return mavo::err(PortalError{std::move(text)}); }

using FdList = mavo::CHandle<GUnixFDList, g_object_unref>;
using Variant = mavo::CHandle<GVariant, g_variant_unref>;

// The object path the portal will answer on: it is fixed by our unique name and the token.
std::string request_path(const char* unique_name, const std::string& token) {
    // For the unique name ":1.42" the sender is "1_42", giving
    // "/org/freedesktop/portal/desktop/request/1_42/<token>".
    std::string sender = unique_name[0] == ':' ? unique_name + 1 : unique_name;
    for (char& c : sender)
        if (c == '.') c = '_';
    return fmt::format("{}/request/{}/{}", k_portal_path, sender, token);
}

struct Answer {
    bool arrived = false;
    // Holds a refusal code until the signal fills it in; it is only read once arrived is set.
    uint32_t response = 2;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer user_data) {
    auto* answer = static_cast<Answer*>(user_data);
    // A signal with any other shape is ignored and leaves the answer waiting.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &answer->response, &results);
    // The results dictionary is not used; only the response code matters.
    g_variant_unref(results);
    answer->arrived = true;
}

// Everything GLib gives us for one retrieval, released in one place whatever way we leave.
struct Call {
    GMainContext* context = g_main_context_new();
    GDBusConnection* connection = nullptr;
    guint subscription = 0;

    // Made the thread default before the connection and subscription exist, so their callbacks are
    // dispatched here and not by any other loop.
    Call() { g_main_context_push_thread_default(context); }
    ~Call() {
        if (connection) {
            if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        // Runs whatever is still pending on the context before it is popped and released.
        while (g_main_context_iteration(context, FALSE)) {}
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
};

bool portal_missing(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

bool secret_missing(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

}  // namespace

SecretMaterial& SecretMaterial::operator=(SecretMaterial&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

void SecretMaterial::wipe() {
    if (!bytes_.empty()) ::explicit_bzero(bytes_.data(), bytes_.size());
    bytes_.clear();
}

mavo::Result<SecretMaterial, PortalError> Secret::retrieve(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Call call;
    mavo::GlibError error;

    // A fresh connection instead of the shared bus object, so closing it in ~Call touches no one
    // else. The message-bus flag registers it and gives it the unique name that request_path
    // needs.
    const mavo::text::GlibText address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!address) return portal_error(std::string("no session bus: ") + error.message());
    call.connection =
        g_dbus_connection_new_for_address_sync(address.get(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, error.out());
    if (!call.connection) return portal_error(std::string("no session bus: ") + error.message());

    // "reko" followed by sixteen hex digits taken from two random 32-bit values.
    const std::string token = fmt::format("reko{:08x}{:08x}", g_random_int(), g_random_int());
    const std::string path = request_path(g_dbus_connection_get_unique_name(call.connection), token);
    Answer answer;
    // Subscribing before the call means a Response sent right after the reply cannot be missed.
    call.subscription = g_dbus_connection_signal_subscribe(call.connection, k_portal_name, k_request_interface,
                                                           "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           on_response, &answer, nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return portal_error(fmt::format("pipe: {}", ::strerror(errno)));
    mavo::sys::UniqueFd read_end(ends[0]);
    {
        // Only the portal may hold the writing end, so the end of its writing shows as the end of
        // the pipe.
        mavo::sys::UniqueFd write_end(ends[1]);
        const FdList fds(g_unix_fd_list_new());
        // GLib keeps its own duplicate of the descriptor.
        const gint index = g_unix_fd_list_append(fds.get(), write_end.get(), error.out());
        if (index < 0) return portal_error(std::string("pipe: ") + error.message());
        // Closes our copy now; the list's copy goes at the end of this block, so afterwards only
        // the portal can write.
        write_end.reset();

        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        // The call gets the whole timeout, but never less than 1 ms: a timeout of 0 becomes 1.
        const auto call_ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
        // With no auto-start, a portal that is not running fails at once with an error that
        // portal_missing recognises. The returned handle is unused because the request path was
        // computed in advance.
        const Variant reply(g_dbus_connection_call_with_unix_fd_list_sync(
            call.connection, k_portal_name, k_portal_path, k_secret_interface, "RetrieveSecret",
            g_variant_new("(ha{sv})", index, &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            int(std::max<int64_t>(1, call_ms)), fds.get(), nullptr, nullptr, error.out()));
        if (!reply) {
            if (portal_missing(error.get()))
                return portal_error(std::string("the desktop portal is not available: ") + error.message());
            if (secret_missing(error.get()))
                return portal_error(std::string("the desktop portal offers no Secret interface: ") + error.message());
            if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
                return portal_error("the secret portal did not answer in time");
            return portal_error(std::string("the secret portal refused the request: ") + error.message());
        }
    }

    ::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);
    // Room for the most the portal may send, taken once: a growing buffer would leave copies of
    // the material behind in the blocks it gave up.
    std::vector<uint8_t> bytes;
    // Reserved in one go: the size check below keeps inserts within this capacity, so the vector
    // never reallocates.
    bytes.reserve(k_max_material);
    // Each early return moves the bytes read so far into this guard, whose destructor zeroes them.
    SecretMaterial guard;  // wipes what was read on every early return
    bool ended = false;
    uint8_t chunk[4096];
    // Zeroes the stack buffer however the function is left.
    struct ChunkWipe {
        uint8_t* chunk;
        size_t size;
        ~ChunkWipe() { ::explicit_bzero(chunk, size); }
    } chunk_wipe{chunk, sizeof chunk};
    // Both conditions are needed: the pipe can end before the Response arrives, or the Response
    // can arrive before the data is drained.
    while (!(answer.arrived && ended)) {
        // Dispatches any queued Response to on_response.
        while (g_main_context_iteration(call.context, FALSE)) {}
        // A response of 1 means cancelled; any other non-zero value means refused.
        if (answer.arrived && answer.response != 0) {
            guard = SecretMaterial(std::move(bytes));
            return portal_error(answer.response == 1 ? "the secret portal request was cancelled"
                                                     : "the secret portal refused the request");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            guard = SecretMaterial(std::move(bytes));
            return portal_error("the secret portal did not answer in time");
        }
        // Once the pipe has ended, only the Response is awaited: poll on no descriptors simply
        // sleeps 10 ms.
        if (ended) {
            pollfd none{};
            ::poll(&none, 0, k_poll_step_ms);
            continue;
        }
        pollfd ready{read_end.get(), POLLIN, 0};
        // A timeout, or a poll interrupted by a signal, goes back round to dispatch and check the
        // deadline.
        if (::poll(&ready, 1, k_poll_step_ms) <= 0) continue;
        const ssize_t n = ::read(read_end.get(), chunk, sizeof chunk);
        if (n == 0) {
            ended = true;
        } else if (n > 0) {
            // With the 64 KiB limit, 61440 bytes plus a 4096-byte read reaches exactly 65536 and
            // is accepted; one byte more is refused.
            if (bytes.size() + size_t(n) > k_max_material) {
                guard = SecretMaterial(std::move(bytes));
                return portal_error("the secret portal sent too much material");
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        } else if (errno != EAGAIN && errno != EINTR) {
            guard = SecretMaterial(std::move(bytes));
            return portal_error(fmt::format("reading the secret: {}", ::strerror(errno)));
        }
    }
    return SecretMaterial(std::move(bytes));
}

}  // namespace runtime_portal_xdg
