#pragma once
// The application's side of device sync: the records a device-sync status carries, the commands
// and updates that travel between the window and the device-sync worker, and the handle the
// application holds. A handle also exists without a worker: the offline placeholder, an
// unavailable handle that says why, and a demonstration handle with two sample devices.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/channel.h"
#include "platform/wire/interrupt.h"
#include "platform/ui/widget/text_input.h"

namespace reko {

// How to reach a device.
struct PeerDescriptor {
    std::string public_key;
    std::vector<std::string> addresses;
    int32_t port = 0;

    bool operator==(const PeerDescriptor&) const = default;
};

// One known device. Times are whole Unix seconds.
struct PeerRecord {
    std::string id;
    std::string name;
    PeerDescriptor descriptor;
    int64_t approved_at = 0;
    bool pending_approval = false;
    std::optional<int64_t> revoked_at;
    std::optional<int64_t> last_sync_at;
    std::optional<std::string> last_error;

    // Neither revoked nor waiting for the user's approval.
    bool is_active() const { return !revoked_at && !pending_approval; }

    bool operator==(const PeerRecord&) const = default;
};

bool has_active_peer(const std::vector<PeerRecord>& peers);

// Whole seconds since the Unix epoch; 0 before it.
int64_t unix_seconds_now();

namespace sync_kind {
inline constexpr uint8_t k_unavailable = 0;
inline constexpr uint8_t k_ready = 1;
inline constexpr uint8_t k_pairing = 2;
inline constexpr uint8_t k_syncing = 3;
inline constexpr uint8_t k_needs_attention = 4;
}  // namespace sync_kind

struct SyncStatus {
    std::string text;
    std::optional<std::string> own_key;  // this device's public key text
    std::vector<PeerRecord> peers;
    uint8_t kind = sync_kind::k_unavailable;
    // The sync pass this status reports on (the worker numbers them from 1); 0 for every other
    // status. Each pass's statuses differ from the last pass's even when their texts are alike.
    uint64_t pass = 0;
    // Set by the window's side only, never by the worker, so the worker's next status clears them:
    // why the last button press could not be handed to the worker, and the device whose Revoke
    // waits for a second press to confirm it.
    std::optional<std::string> notice = std::nullopt;
    std::optional<std::string> confirm_revoke = std::nullopt;

    bool operator==(const SyncStatus&) const = default;
};

// The application's library as a device is told it: its subscription links.
struct LibrarySnapshot {
    std::vector<std::string> subscriptions;
    // When set, the links are still to be made, from what the window handed over: the worker
    // makes them (links()), so that thousands of them never cost the window a frame.
    std::function<std::vector<std::string>()> make_subscriptions = nullptr;

    // The subscription links, made now when they were handed over unmade.
    const std::vector<std::string>& links() {
        if (make_subscriptions) {
            subscriptions = made_links();
            make_subscriptions = nullptr;
        }
        return subscriptions;
    }
    // The same, made again at each call.
    std::vector<std::string> made_links() const { return make_subscriptions ? make_subscriptions() : subscriptions; }
};

// What one pass pulled from the user's devices: subscription links and watched videos (newest
// first), as the devices sent them.
struct PulledChanges {
    std::vector<std::string> subscriptions;
    std::vector<std::string> history;

    bool operator==(const PulledChanges&) const = default;
};

// An invite on its way to the worker. Until the worker takes it, a newer invite may replace it;
// a text replaced, taken or dropped is overwritten first, so no copy of its pairing code is left.
class PairingInvite {
public:
    explicit PairingInvite(std::string text) : text_(std::move(text)) {}
    ~PairingInvite();
    PairingInvite(const PairingInvite&) = delete;
    PairingInvite& operator=(const PairingInvite&) = delete;

    // Takes `newer`'s text in place of this one's, unless the worker has taken this one already.
    bool replace_with(PairingInvite& newer);
    // The text, once; nothing when it was taken before.
    std::optional<std::string> take();

private:
    std::mutex mutex_;
    std::string text_;
    bool taken_ = false;
};

namespace sync_command {
struct Pair {
    explicit Pair(std::string text) : invite(std::make_shared<PairingInvite>(std::move(text))) {}
    std::shared_ptr<PairingInvite> invite;
};
struct Approve {
    std::string peer_id;
};
struct Revoke {
    std::string peer_id;
};
struct Sync {
    LibrarySnapshot snapshot;
};
struct Shutdown {};
}  // namespace sync_command

using SyncCommand = std::variant<sync_command::Pair, sync_command::Approve, sync_command::Revoke, sync_command::Sync,
                                 sync_command::Shutdown>;

namespace sync_update {
struct Status {
    SyncStatus status;
};
struct Pulled {
    PulledChanges changes;
    uint64_t pass = 0;  // the pass that pulled them
};
// The idle time has passed: the worker asks for the library as it is now, and a Sync with it
// starts the automatic pass.
struct LibraryWanted {};
}  // namespace sync_update

using SyncUpdate = std::variant<sync_update::Status, sync_update::Pulled, sync_update::LibraryWanted>;

inline constexpr size_t k_sync_command_capacity = 8;
inline constexpr std::string_view k_sync_text_pair_first = "Paste a Grayjay pairing invite to add your first device.";
inline constexpr std::string_view k_sync_text_approve_first = "Approve the paired device to start syncing with it.";
inline constexpr std::string_view k_sync_text_connecting = "Connecting to the device…";
inline constexpr std::string_view k_sync_text_syncing = "Syncing approved devices…";
inline constexpr std::string_view k_sync_text_still_waiting =
    "This device is already paired and waits for your approval. Compare its fingerprint, then approve it.";
// What a user without a keyring can do; the reason the key could not be had follows it.
inline constexpr std::string_view k_sync_text_needs_keyring =
    "Device sync needs a desktop session with a keyring. Start one, then reopen Reko.";
inline constexpr std::string_view k_offline_sync_text = "Start the live app to initialize device sync.";
inline constexpr std::string_view k_demo_sync_text = "Two devices are ready; one awaits your approval.";

class DeviceSyncHandle {
public:
    using InviteBuffer = mavo_ui::widget::text_input::SharedTextBuffer;

    // The placeholder of an application that is not live.
    static DeviceSyncHandle offline();
    // No worker; the status shows the text.
    static DeviceSyncHandle unavailable(std::string text);
    // No worker; two sample devices, one of them waiting for approval.
    static DeviceSyncHandle demo();
    // A handle on a running worker, before its first status. The handle raises `stop` and joins
    // the thread when it goes.
    static DeviceSyncHandle with_worker(mavo::channel::Sender<SyncCommand> commands,
                                        mavo::channel::Receiver<SyncUpdate> updates, std::thread worker = {},
                                        std::shared_ptr<mavo_wire::Interrupt> stop = nullptr);

    DeviceSyncHandle(DeviceSyncHandle&& other) noexcept;
    DeviceSyncHandle& operator=(DeviceSyncHandle&& other) noexcept;
    DeviceSyncHandle(const DeviceSyncHandle&) = delete;
    DeviceSyncHandle& operator=(const DeviceSyncHandle&) = delete;
    // Tells the worker to stop and waits until it has. Every wait of the worker (a name lookup,
    // a connection, a silent device) ends at once, so this returns promptly whatever the devices
    // do; the worker calls no further device and writes nothing more.
    ~DeviceSyncHandle();

    // True when the command was taken. A handle without a worker, a full queue or a stopped
    // worker refuses, and the status's notice says why (a refused invite is wiped). A Revoke is
    // queued only when it repeats the last Revoke of the same device: the first press asks for
    // confirmation (`status().confirm_revoke`). A queued Sync shows the syncing status at once, so
    // the window stops offering another. A Pair replaces one still waiting for the worker, so one
    // pairing runs at a time and at most one more waits.
    bool send(SyncCommand command);

    // The invite being typed, trimmed; the stored text is overwritten and emptied. An empty
    // invite sets the status's notice.
    std::string take_pending_invite();
    const InviteBuffer& pending_invite() const { return pending_invite_; }

    const SyncStatus& status() const { return status_; }
    // Device sync can be offered: anything but the unavailable kind.
    bool is_available() const { return status_.kind != sync_kind::k_unavailable; }

    // Calls `notify` on the worker's thread each time it sends an update, so a window that sleeps
    // until input still shows what a device sent.
    void on_update(std::function<void()> notify) { updates_.on_item(std::move(notify)); }
    // Every update waiting, without waiting for more. A status equal to the one held is dropped;
    // a different one replaces it and sets `status_changed`.
    std::vector<PulledChanges> drain(bool& status_changed);
    // The pass that brought the changes drained last.
    uint64_t pulled_pass() const { return pulled_pass_; }
    // True once after the worker asked for the library: the caller answers with a Sync.
    bool take_library_request() { return std::exchange(library_wanted_, false); }

private:
    DeviceSyncHandle(std::optional<mavo::channel::Sender<SyncCommand>> commands,
                     mavo::channel::Receiver<SyncUpdate> updates, SyncStatus status);
    void shut_down();
    void refuse(std::string notice);

    std::optional<mavo::channel::Sender<SyncCommand>> commands_;
    mavo::channel::Receiver<SyncUpdate> updates_;
    InviteBuffer pending_invite_;
    SyncStatus status_;
    uint64_t pulled_pass_ = 0;
    bool library_wanted_ = false;
    // The last Pair sent, which a newer one replaces while the worker has not taken it.
    std::shared_ptr<PairingInvite> waiting_pair_;
    std::shared_ptr<mavo_wire::Interrupt> stop_;
    std::thread worker_;
};

class DeviceSyncTransport;

namespace device_sync {

inline constexpr std::string_view k_display_name = "Mavo Reko";

// The handle of a live application: the device key from the desktop's secret, the Grayjay
// transport, the peer store and the worker thread. Never fails: a failure gives an unavailable
// handle that says why.
DeviceSyncHandle start(std::string_view display_name);

// The worker over a given transport and peer store; `start` ends here.
DeviceSyncHandle start_worker(std::unique_ptr<DeviceSyncTransport> transport, std::string own_key,
                              std::filesystem::path store_path,
                              std::chrono::milliseconds idle_interval = std::chrono::seconds(300));

}  // namespace device_sync

}  // namespace reko
