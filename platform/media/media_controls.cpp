/*
 * Publishes the player as an MPRIS object on the session bus, using a GDBus connection bound to a
 * private GMainContext. The constructor starts an asynchronous connection, and its completion
 * registers the two introspected interfaces and then asks for the bus name. Bus callbacks run only
 * while pump() or the destructor iterates that context. Method calls become MediaCommands queued
 * in the shared Bus for pump() to hand over, and property reads answer from the state that
 * set_now_playing and set_status keep. The connection attempt also holds that state through a
 * shared_ptr, so a completion that arrives after the controls are dropped still finds it.
 */
#include "platform/media/media_controls.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <utility>

#include <fmt/format.h>

#include "platform/base/glib_error.h"
#include "platform/base/glib_text.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/media/stream_url.h"

namespace media::controls {
namespace {

constexpr std::string_view k_log_target = "mavo::media::controls";
// Both interfaces are registered at this one path, and the destructor unregisters them before it
// closes the connection.
constexpr const char* k_object_path = "/org/mpris/MediaPlayer2";
constexpr const char* k_root_interface = "org.mpris.MediaPlayer2";
constexpr const char* k_player_interface = "org.mpris.MediaPlayer2.Player";
// This is the trackid reported while no track is set. SetPosition never matches it, because
// has_track is false then.
constexpr const char* k_no_track = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// is_bus_name_element checks the identifier against this limit. With the fixed prefix and the pid
// suffix, the whole name stays well within the bus's 255-byte limit for names.
constexpr size_t k_max_name_element = 64;
// Titles and names come from the network; the panel needs no more than this.
constexpr size_t k_max_text_bytes = 1024;
// How long dropping the controls waits for a connection attempt in flight to give up.
constexpr guint k_teardown_wait_ms = 250;

// Parsed into node_info by the constructor. register_player registers every interface in it, so
// Bus::property must answer each property listed and Bus::handle_call each method.
constexpr const char* k_introspection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The input is cut to four bytes past the limit before it is repaired, so the repair sees at most
// 1028 bytes of network text. utf8_prefix then takes the final cut on the repaired text. Example:
// 5000 bytes are cut to 1028, repaired, then trimmed to at most 1024.
std::string bounded_text(std::string_view text) {
    const std::string valid = mavo::text::make_valid_utf8(text.substr(0, k_max_text_bytes + 4));
    return std::string(mavo::text::utf8_prefix(valid, k_max_text_bytes));
}

// Maps the status to its MPRIS word. Stopped, and any value the switch does not list, falls
// through to "Stopped".
const char* status_word(PlaybackStatus status) {
    switch (status) {
        case PlaybackStatus::Playing:
            return "Playing";
        case PlaybackStatus::Paused:
            return "Paused";
        case PlaybackStatus::Stopped:
            break;
    }
    return "Stopped";
}

// Runs the context's ready sources while it is this thread's default, so that whatever they
// start (registrations, name requests) keeps dispatching into the same context.
template <class F>
void with_context(GMainContext* context, F&& run) {
    g_main_context_push_thread_default(context);
    run();
    g_main_context_pop_thread_default(context);
}

}  // namespace

// State shared by the controls and an in-flight connection attempt; GDBus callbacks get a raw
// pointer to it as user data. connecting is true from the constructor's request until on_connected
// runs. unavailable turns true once no connection or registration will happen. closing turns true
// once the destructor has begun.
struct MediaControls::Bus {
    GMainContext* context = nullptr;
    GCancellable* cancellable = nullptr;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node_info = nullptr;
    guint root_registration = 0;
    guint player_registration = 0;
    guint owner_id = 0;
    bool connecting = false;
    bool unavailable = false;
    bool closing = false;
    bool name_owned = false;

    std::string bus_name;
    std::string display_name;
    NowPlaying now_playing;
    bool has_track = false;
    // Incremented for each new title or artist, so each track gets its own trackid path. It starts
    // at 0, so the first track is 1.
    uint64_t track_number = 0;
    PlaybackStatus status = PlaybackStatus::Stopped;
    // Stored on every set_status call and read only when a client asks for Position. No signal
    // ever carries it.
    uint64_t position_ms = 0;
    std::deque<MediaCommand> commands;

    // Releases only what the constructor created. The connection is closed by ~MediaControls, or
    // by on_connected when it finds closing set.
    ~Bus() {
        if (node_info) g_dbus_node_info_unref(node_info);
        if (cancellable) g_object_unref(cancellable);
        if (context) g_main_context_unref(context);
    }

    std::string track_path() const {
        // Example: track_number 3 gives a path ending in "/Track/3". handle_call compares this
        // string with a SetPosition trackid, so a position sent for an older track number is
        // ignored.
        return has_track ? fmt::format("/org/mavo/MediaPlayer/Track/{}", track_number) : std::string(k_no_track);
    }

    void queue(MediaCommand command) {
        // When k_max_pending_commands are already waiting, the new command is dropped, yet
        // handle_call still sends the caller a success reply.
        if (commands.size() >= k_max_pending_commands) return;
        commands.push_back(command);
    }

    // Builds the Metadata dictionary: the trackid always, the other keys only for a track and only
    // when they hold a value. MPRIS lengths are in microseconds, so 3000 ms is sent as 3000000.
    GVariant* metadata() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        const std::string path = track_path();
        g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(path.c_str()));
        if (has_track) {
            g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(now_playing.title.c_str()));
            if (!now_playing.artist.empty()) {
                const char* artists[] = {now_playing.artist.c_str(), nullptr};
                g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
            }
            if (!now_playing.art_url.empty())
                g_variant_builder_add(&builder, "{sv}", "mpris:artUrl",
                                      g_variant_new_string(now_playing.art_url.c_str()));
            if (now_playing.length_ms)
                g_variant_builder_add(&builder, "{sv}", "mpris:length",
                                      g_variant_new_int64(int64_t(*now_playing.length_ms) * 1000));
        }
        return g_variant_builder_end(&builder);
    }

    // Any interface other than the root one is treated as the player interface. A name not listed
    // falls to the last return of its side: false for the root, true for the player.
    GVariant* property(const char* interface_name, const char* name) const {
        const std::string_view prop(name);
        if (std::string_view(interface_name) == k_root_interface) {
            if (prop == "Identity") return g_variant_new_string(display_name.c_str());
            // Both lists are empty, which matches OpenUri being refused.
            if (prop == "SupportedUriSchemes" || prop == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
            return g_variant_new_boolean(FALSE);  // CanQuit, CanRaise, HasTrackList
        }
        if (prop == "PlaybackStatus") return g_variant_new_string(status_word(status));
        if (prop == "Metadata") return metadata();
        // In microseconds, from the last set_status: 1500 ms is sent as 1500000.
        if (prop == "Position") return g_variant_new_int64(int64_t(position_ms) * 1000);
        if (prop == "Rate" || prop == "Volume" || prop == "MinimumRate" || prop == "MaximumRate")
            return g_variant_new_double(1.0);
        if (prop == "CanGoNext" || prop == "CanGoPrevious") return g_variant_new_boolean(FALSE);
        // Seeking is offered only for a track whose length is known.
        if (prop == "CanSeek") return g_variant_new_boolean(has_track && now_playing.length_ms.has_value());
        if (prop == "CanPlay" || prop == "CanPause") return g_variant_new_boolean(has_track);
        return g_variant_new_boolean(TRUE);  // CanControl
    }

    // Emits one PropertiesChanged signal on the player interface with the current values of the
    // named player properties. Nothing is sent before the name is owned; a client that finds the
    // name later reads the values directly.
    void announce(std::initializer_list<const char*> names) {
        if (!connection || !name_owned) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        for (const char* name : names)
            g_variant_builder_add(&changed, "{sv}", name, property(k_player_interface, name));
        g_dbus_connection_emit_signal(connection, nullptr, k_object_path, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", k_player_interface, &changed, nullptr), nullptr);
    }

    // Replies at once, so success means only that the call was taken, not that the player acted on
    // it. Offsets and positions stay in the microseconds the bus sends.
    void handle_call(const char* interface_name, const char* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation) {
        const std::string_view name(method);
        if (std::string_view(interface_name) == k_player_interface) {
            if (name == "Play")
                queue(command::Play{});
            else if (name == "Pause")
                queue(command::Pause{});
            else if (name == "PlayPause")
                queue(command::PlayPause{});
            else if (name == "Stop")
                queue(command::Stop{});
            else if (name == "Seek") {
                gint64 offset = 0;
                g_variant_get(parameters, "(x)", &offset);
                queue(command::SeekBy{offset});
            } else if (name == "SetPosition") {
                const char* track = nullptr;
                gint64 position = 0;
                // "&o" borrows the path from parameters, so track is valid only as long as
                // parameters is.
                g_variant_get(parameters, "(&ox)", &track, &position);
                // A position for another track, or outside this one, is ignored as the
                // interface asks.
                const bool current = has_track && track_path() == track;
                // Example: with a length of 3000 ms, positions 0 to 3000000 are queued and 3000001
                // is not. With no known length, any non-negative position passes.
                const bool inside =
                    position >= 0 && (!now_playing.length_ms || position <= int64_t(*now_playing.length_ms) * 1000);
                if (current && inside) queue(command::SetPosition{position});
            } else if (name == "OpenUri") {
                // Addresses from other programs are never played.
                g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                                              "opening addresses is not supported");
                // The invocation was already answered with the error, and it must not be answered
                // a second time.
                return;
            }
            // Next and Previous: there is no track list, so they do nothing.
        }
        // Raise and Quit: the window is the desktop's to raise, and the program is not quit from
        // outside.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
};

namespace {

using Bus = MediaControls::Bus;

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface_name, const gchar* method_name,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
    // user_data is the Bus that register_player passed. ~MediaControls unregisters the objects
    // while that Bus is still alive.
    static_cast<Bus*>(user_data)->handle_call(interface_name, method_name, parameters, invocation);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface_name,
                          const gchar* property_name, GError**, gpointer user_data) {
    return static_cast<Bus*>(user_data)->property(interface_name, property_name);
}

// There is no set_property handler, because every property in the introspection is read-only.
const GDBusInterfaceVTable k_vtable = {on_method_call, on_get_property, nullptr, {}};

void on_name_acquired(GDBusConnection*, const gchar*, gpointer user_data) {
    auto* bus = static_cast<Bus*>(user_data);
    // From here on, announce sends signals and is_active reports true.
    bus->name_owned = true;
    mavo::log::debug(k_log_target, "media controls on the session bus", {mavo::log::field("name", bus->bus_name)});
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer user_data) {
    auto* bus = static_cast<Bus*>(user_data);
    // It stays silent only when the controls are closing and the name was never owned, which is
    // what happens when a name still being requested is given up.
    if (bus->name_owned || !bus->closing)
        mavo::log::debug(k_log_target, "media controls lost their bus name", {mavo::log::field("name", bus->bus_name)});
    bus->name_owned = false;
}

void register_player(Bus& bus) {
    mavo::GlibError error;
    // Walks the null-terminated interface array of the parsed XML and registers each interface at
    // the same path, with this Bus as user data.
    for (GDBusInterfaceInfo** info = bus.node_info->interfaces; *info; ++info) {
        guint id = g_dbus_connection_register_object(bus.connection, k_object_path, *info, &k_vtable, &bus, nullptr,
                                                     error.out());
        if (id == 0) {
            mavo::log::debug(k_log_target, "media controls could not register their object",
                             {mavo::log::field("error", error.message("unknown"))});
            // The name is not requested after a failed registration. An interface registered
            // earlier stays registered until the destructor removes it.
            bus.unavailable = true;
            return;
        }
        (std::string_view((*info)->name) == k_root_interface ? bus.root_registration : bus.player_registration) = id;
    }
    // The name carries the pid, so no replacement flags are asked for. From here on, the two name
    // callbacks track ownership.
    bus.owner_id = g_bus_own_name_on_connection(bus.connection, bus.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                on_name_acquired, on_name_lost, &bus, nullptr);
}

void on_connected(GObject*, GAsyncResult* result, gpointer user_data) {
    // The attempt holds its own share of the state, so it may finish after the controls are gone.
    std::unique_ptr<std::shared_ptr<Bus>> owner(static_cast<std::shared_ptr<Bus>*>(user_data));
    Bus& bus = **owner;
    // Cleared first, whatever the outcome, so the destructor's wait loop sees that the attempt has
    // ended.
    bus.connecting = false;
    mavo::GlibError error;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, error.out());
    if (!connection) {
        if (!bus.closing)
            mavo::log::debug(k_log_target, "no session bus; media controls are off",
                             {mavo::log::field("error", error.message("unknown"))});
        // Either way, is_available now turns false.
        bus.unavailable = true;
        return;
    }
    // Losing the bus then ends only the controls, not the process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // The controls were dropped while the connection was being made, so the new connection is
    // closed and released instead of registered.
    if (bus.closing) {
        g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        g_object_unref(connection);
        return;
    }
    bus.connection = connection;
    register_player(bus);
}

gboolean on_teardown_timeout(gpointer user_data) {
    *static_cast<bool*>(user_data) = true;
    return G_SOURCE_REMOVE;
}

}  // namespace

// Example: "video_player-2" passes, while "2player", "a.b" and the empty string fail.
bool is_bus_name_element(std::string_view text) {
    if (text.empty() || text.size() > k_max_name_element) return false;
    if (text.front() >= '0' && text.front() <= '9') return false;
    for (char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> session_bus_address() {
    // A non-empty address from the environment is used as given.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    // The path must exist, be a socket and belong to this user; otherwise there is no address.
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return std::nullopt;
    // Example: runtime directory "/tmp/rt" gives "unix:path=/tmp/rt/bus". Characters that a bus
    // address does not allow are escaped.
    const mavo::text::GlibText escaped(g_dbus_address_escape_value(socket.c_str()));
    return std::string("unix:path=") + escaped.get();
}

// Every early return leaves context null, so pump() and the destructor then do nothing.
MediaControls::MediaControls(std::string_view identifier, std::string_view display_name)
    : bus_(std::make_shared<Bus>()) {
    Bus& bus = *bus_;
    bus.display_name = bounded_text(display_name);
    if (!is_bus_name_element(identifier)) {
        mavo::log::warn(k_log_target, "media controls refused an identifier that is no bus name",
                        {mavo::log::field("identifier", mavo::text::debug_quote(identifier.substr(0, 80)))});
        bus.unavailable = true;
        return;
    }
    // Example: identifier "player" in process 4242 gives
    // "org.mpris.MediaPlayer2.player.instance4242".
    bus.bus_name = fmt::format("org.mpris.MediaPlayer2.{}.instance{}", identifier, ::getpid());
    auto address = session_bus_address();
    if (!address) {
        mavo::log::debug(k_log_target, "no session bus; media controls are off");
        bus.unavailable = true;
        return;
    }
    bus.node_info = g_dbus_node_info_new_for_xml(k_introspection, nullptr);
    // A private context keeps bus dispatch off the default main loop; only pump() and the
    // destructor iterate it.
    bus.context = g_main_context_new();
    bus.cancellable = g_cancellable_new();
    bus.connecting = true;
    with_context(bus.context, [&] {
        // Running under with_context makes the completion dispatch on the private context.
        // on_connected frees the heap copy of bus_, which keeps the state alive until then. The
        // flags make GIO authenticate and register with the message bus.
        g_dbus_connection_new_for_address(address->c_str(),
                                          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                          nullptr, bus.cancellable, on_connected, new std::shared_ptr<Bus>(bus_));
    });
}

// closing is set first, so callbacks dispatched during teardown neither log an expected name loss
// nor register anything.
MediaControls::~MediaControls() {
    Bus& bus = *bus_;
    bus.closing = true;
    // A null context means the constructor stopped early and started nothing.
    if (!bus.context) return;
    with_context(bus.context, [&] {
        // The name and both objects are released before the connection closes, so no later method
        // call or property read reaches this state.
        if (bus.owner_id) g_bus_unown_name(bus.owner_id);
        if (bus.connection) {
            if (bus.root_registration) g_dbus_connection_unregister_object(bus.connection, bus.root_registration);
            if (bus.player_registration) g_dbus_connection_unregister_object(bus.connection, bus.player_registration);
            g_dbus_connection_close(bus.connection, nullptr, nullptr, nullptr);
            g_object_unref(bus.connection);
            bus.connection = nullptr;
        }
        // Cancels an attempt still in flight; on_connected will then find closing set.
        g_cancellable_cancel(bus.cancellable);
        // An attempt still in flight holds the context; let it finish, briefly, so that nothing
        // it owns is left behind.
        if (bus.connecting) {
            bool timed_out = false;
            GSource* timeout = g_timeout_source_new(k_teardown_wait_ms);
            g_source_set_callback(timeout, on_teardown_timeout, &timed_out, nullptr);
            g_source_attach(timeout, bus.context);
            while (bus.connecting && !timed_out) g_main_context_iteration(bus.context, TRUE);
            g_source_destroy(timeout);
            g_source_unref(timeout);
        }
        // Dispatches up to 64 remaining events, such as the name-lost callback, while the state is
        // still whole.
        for (int i = 0; i < 64 && g_main_context_iteration(bus.context, FALSE); ++i) {}
    });
}

// True only once the connection exists and on_name_acquired has run.
bool MediaControls::is_active() const { return bus_->connection && bus_->name_owned; }

// True while connecting. It turns false on a bad identifier, a missing session bus, a failed
// connection or a failed registration.
bool MediaControls::is_available() const { return !bus_->unavailable; }

const std::string& MediaControls::bus_name() const { return bus_->bus_name; }

void MediaControls::set_now_playing(const NowPlaying& now_playing) {
    Bus& bus = *bus_;
    NowPlaying clean;
    clean.title = bounded_text(now_playing.title);
    clean.artist = bounded_text(now_playing.artist);
    // An art address that is not a stream URL is dropped, not shown.
    if (media::engine::is_stream_url(now_playing.art_url)) clean.art_url = now_playing.art_url;
    clean.length_ms = now_playing.length_ms;
    // Identical metadata for the current track announces nothing.
    if (bus.has_track && clean == bus.now_playing) return;
    // A new title is a new track; a length learned later belongs to the same one.
    if (!bus.has_track || clean.title != bus.now_playing.title || clean.artist != bus.now_playing.artist)
        ++bus.track_number;
    // Example: the first call makes track 1. The same title and artist with a length now known
    // stay track 1 but announce new Metadata and CanSeek. A new title makes track 2.
    bus.now_playing = std::move(clean);
    bus.has_track = true;
    // CanPlay and CanPause turn true with the first track, and CanSeek with a known length.
    bus.announce({"Metadata", "CanPlay", "CanPause", "CanSeek"});
}

void MediaControls::set_status(PlaybackStatus status, uint64_t position_ms) {
    Bus& bus = *bus_;
    // The position is stored even when the status is unchanged, so a Position read stays current.
    bus.position_ms = position_ms;
    if (status == bus.status) return;
    bus.status = status;
    bus.announce({"PlaybackStatus"});
}

std::vector<MediaCommand> MediaControls::pump() {
    Bus& bus = *bus_;
    // With the controls off, no context exists and only the empty queue is returned.
    if (bus.context) {
        // Runs as thread default so that whatever dispatch starts, such as the registrations made
        // by on_connected, stays bound to the private context.
        with_context(bus.context, [&] {
            // Bounded, so a flood of bus traffic cannot hold the frame.
            for (int i = 0; i < 64 && g_main_context_iteration(bus.context, FALSE); ++i) {}
        });
    }
    // Commands come out in arrival order and the queue is emptied, which makes room for
    // k_max_pending_commands more.
    std::vector<MediaCommand> taken(bus.commands.begin(), bus.commands.end());
    bus.commands.clear();
    return taken;
}

}  // namespace media::controls
