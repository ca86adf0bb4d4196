#include "sync/device_sync.h"

#include <pthread.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/base/text.h"
#include "sync/device_identity.h"
#include "sync/grayjay_transport.h"
#include "sync/peer_store.h"
#include "sync/sync_worker.h"

namespace reko {

namespace {

// Sample values of the demonstration handle; they name no real device.
constexpr std::string_view k_demo_own_key = "rK3v9QeT2mXw7LpA4sHd";
constexpr std::string_view k_demo_phone_key = "p1XeL8mQ4vRt6ZcNw";
constexpr std::string_view k_demo_tablet_key = "t7BnK2yHq9WdF3sJ0u";
constexpr int32_t k_demo_port = 12315;
constexpr int64_t k_demo_last_sync_age_s = 180;

static_assert(k_demo_own_key.size() == 20 && k_demo_phone_key.size() == 17 && k_demo_tablet_key.size() == 18);

constexpr const char* k_log_target = "reko::device_sync";

// The system keeps at most 15 bytes of a thread's name: the longest prefix that fits is set, and
// the full name goes in the log fields.
void name_this_thread(std::string_view name) {
    char shown[16] = {};
    name.copy(shown, std::min(name.size(), sizeof shown - 1));
    ::pthread_setname_np(::pthread_self(), shown);
    mavo::log::debug(k_log_target, "worker thread started", {mavo::log::field("thread", name)});
}

mavo::channel::Receiver<SyncUpdate> closed_updates() {
    // The sending end goes at once: draining finds nothing, ever.
    return std::move(mavo::channel::unbounded<SyncUpdate>().receiver);
}

// The text leaves no copy behind: moved out of its buffer, then the buffer is overwritten (a short
// text lives inside the string itself, and moving it copies the bytes).
std::string move_out_wiping(std::string& text) {
    std::string out = std::move(text);
    ::explicit_bzero(text.data(), text.capacity());
    text.clear();
    return out;
}

}  // namespace

int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : seconds;
}

bool has_active_peer(const std::vector<PeerRecord>& peers) {
    for (const PeerRecord& peer : peers)
        if (peer.is_active()) return true;
    return false;
}

PairingInvite::~PairingInvite() { ::explicit_bzero(text_.data(), text_.capacity()); }

bool PairingInvite::replace_with(PairingInvite& newer) {
    std::scoped_lock lock(mutex_, newer.mutex_);
    if (taken_ || newer.taken_) return false;
    ::explicit_bzero(text_.data(), text_.capacity());
    text_ = move_out_wiping(newer.text_);
    newer.taken_ = true;
    return true;
}

std::optional<std::string> PairingInvite::take() {
    std::lock_guard lock(mutex_);
    if (taken_) return std::nullopt;
    taken_ = true;
    return move_out_wiping(text_);
}

DeviceSyncHandle::DeviceSyncHandle(std::optional<mavo::channel::Sender<SyncCommand>> commands,
                                   mavo::channel::Receiver<SyncUpdate> updates, SyncStatus status)
    : commands_(std::move(commands)),
      updates_(std::move(updates)),
      pending_invite_(std::make_shared<mavo_ui::widget::text_input::TextBuffer>()),
      status_(std::move(status)) {}

DeviceSyncHandle DeviceSyncHandle::offline() {
    return DeviceSyncHandle(std::nullopt, closed_updates(),
                            SyncStatus{std::string(k_offline_sync_text), std::nullopt, {}, sync_kind::k_unavailable});
}

DeviceSyncHandle DeviceSyncHandle::unavailable(std::string text) {
    return DeviceSyncHandle(std::nullopt, closed_updates(),
                            SyncStatus{std::move(text), std::nullopt, {}, sync_kind::k_unavailable});
}

DeviceSyncHandle DeviceSyncHandle::demo() {
    PeerRecord phone;
    phone.id = "6A:1C:92:7E:4B:80";
    phone.name = "Pixel phone";
    phone.descriptor = PeerDescriptor{std::string(k_demo_phone_key), {"192.0.2.10"}, k_demo_port};
    phone.approved_at = 1;
    phone.last_sync_at = unix_seconds_now() - k_demo_last_sync_age_s;

    PeerRecord tablet;
    tablet.id = "B5:73:0D:11:9A:CE";
    tablet.name = "Living-room tablet";
    tablet.descriptor = PeerDescriptor{std::string(k_demo_tablet_key), {"192.0.2.11"}, k_demo_port};
    tablet.approved_at = 0;
    tablet.pending_approval = true;

    return DeviceSyncHandle(std::nullopt, closed_updates(),
                            SyncStatus{std::string(k_demo_sync_text),
                                       std::string(k_demo_own_key),
                                       {std::move(phone), std::move(tablet)},
                                       sync_kind::k_ready});
}

DeviceSyncHandle DeviceSyncHandle::with_worker(mavo::channel::Sender<SyncCommand> commands,
                                               mavo::channel::Receiver<SyncUpdate> updates, std::thread worker,
                                               std::shared_ptr<mavo_wire::Interrupt> stop) {
    DeviceSyncHandle handle(std::move(commands), std::move(updates),
                            SyncStatus{"Loading approved devices…", std::nullopt, {}, sync_kind::k_ready});
    handle.worker_ = std::move(worker);
    handle.stop_ = std::move(stop);
    return handle;
}

DeviceSyncHandle::DeviceSyncHandle(DeviceSyncHandle&& other) noexcept
    : commands_(std::exchange(other.commands_, std::nullopt)),
      updates_(std::move(other.updates_)),
      pending_invite_(std::move(other.pending_invite_)),
      status_(std::move(other.status_)),
      pulled_pass_(other.pulled_pass_),
      library_wanted_(std::exchange(other.library_wanted_, false)),
      waiting_pair_(std::move(other.waiting_pair_)),
      stop_(std::move(other.stop_)),
      worker_(std::move(other.worker_)) {}

DeviceSyncHandle& DeviceSyncHandle::operator=(DeviceSyncHandle&& other) noexcept {
    if (this != &other) {
        shut_down();
        commands_ = std::exchange(other.commands_, std::nullopt);
        updates_ = std::move(other.updates_);
        pending_invite_ = std::move(other.pending_invite_);
        status_ = std::move(other.status_);
        pulled_pass_ = other.pulled_pass_;
        library_wanted_ = std::exchange(other.library_wanted_, false);
        waiting_pair_ = std::move(other.waiting_pair_);
        stop_ = std::move(other.stop_);
        worker_ = std::move(other.worker_);
    }
    return *this;
}

DeviceSyncHandle::~DeviceSyncHandle() { shut_down(); }

void DeviceSyncHandle::shut_down() {
    // The signal ends whatever the worker waits on (a device, a name lookup) and stops a worker
    // whose queue is full; the Shutdown wakes one that is waiting for commands.
    if (stop_) stop_->raise();
    if (commands_) (void)commands_->try_send(sync_command::Shutdown{});
    commands_.reset();
    if (worker_.joinable()) worker_.join();
    stop_.reset();
}

void DeviceSyncHandle::refuse(std::string notice) {
    status_.notice = std::move(notice);
    status_.confirm_revoke.reset();
}

bool DeviceSyncHandle::send(SyncCommand command) {
    if (!commands_) {
        refuse("Device sync is unavailable.");
        return false;
    }
    if (auto* revoke = std::get_if<sync_command::Revoke>(&command)) {
        if (status_.confirm_revoke != revoke->peer_id) {
            status_.confirm_revoke = revoke->peer_id;
            status_.notice.reset();
            return true;
        }
    }
    std::shared_ptr<PairingInvite> pairing;
    if (auto* pair = std::get_if<sync_command::Pair>(&command)) {
        // Held here alone, the last invite has been dealt with or dropped with a stopped worker's
        // queue: nobody will take it, and it goes (wiped).
        if (waiting_pair_ && waiting_pair_.use_count() == 1) waiting_pair_.reset();
        // The worker has not started the last pairing yet: this invite goes in its place.
        if (waiting_pair_ && waiting_pair_->replace_with(*pair->invite)) {
            status_.notice.reset();
            status_.confirm_revoke.reset();
            return true;
        }
        pairing = pair->invite;
    }
    const bool is_sync = std::holds_alternative<sync_command::Sync>(command);
    auto sent = commands_->try_send(std::move(command));
    if (!sent) {
        // A refused invite goes with the command, which wipes it.
        refuse(sent.error().reason == mavo::channel::SendError::Full
                   ? "Device sync is busy. Try again when the current step has finished."
                   : "Device sync has stopped. Resolve what it reports, then reopen Reko.");
        return false;
    }
    if (pairing) waiting_pair_ = std::move(pairing);
    status_.notice.reset();
    status_.confirm_revoke.reset();
    if (is_sync && has_active_peer(status_.peers)) {
        status_.kind = sync_kind::k_syncing;
        status_.text = std::string(k_sync_text_syncing);
    }
    return true;
}

std::string DeviceSyncHandle::take_pending_invite() {
    if (!pending_invite_) return {};
    std::string taken;
    {
        std::lock_guard lock(pending_invite_->mutex);
        taken = std::string(mavo::text::trim(pending_invite_->text));
        ::explicit_bzero(pending_invite_->text.data(), pending_invite_->text.size());
        pending_invite_->text.clear();
    }
    if (taken.empty()) refuse("Paste a Grayjay pairing invite first.");
    return taken;
}

std::vector<PulledChanges> DeviceSyncHandle::drain(bool& status_changed) {
    std::vector<PulledChanges> pulled;
    while (true) {
        auto update = updates_.try_recv();
        if (!update) break;
        if (auto* status = std::get_if<sync_update::Status>(&*update)) {
            if (status->status == status_) continue;
            status_ = std::move(status->status);
            status_changed = true;
        } else if (auto* changes = std::get_if<sync_update::Pulled>(&*update)) {
            pulled.push_back(std::move(changes->changes));
            pulled_pass_ = changes->pass;
        } else {
            library_wanted_ = true;
        }
    }
    return pulled;
}

namespace device_sync {

namespace {

// What a worker is made with, handed to the function that makes it on the worker's own thread.
struct WorkerChannels {
    mavo::channel::Receiver<SyncCommand> commands;
    mavo::channel::Sender<SyncUpdate> updates;
    std::shared_ptr<const mavo_wire::Interrupt> stop;
};

// Starts the worker's thread, which makes the worker with `make` and runs it; `make` answers
// nothing when it could not (it has said why on the updates).
template <class Make>
DeviceSyncHandle launch_worker(Make make) {
    auto commands = mavo::channel::bounded<SyncCommand>(k_sync_command_capacity);
    auto updates = mavo::channel::unbounded<SyncUpdate>();
    auto stop = mavo_wire::Interrupt::create();
    if (!stop) {
        mavo::log::error(k_log_target, "the device-sync worker did not start",
                         {mavo::log::field("error", stop.error())});
        return DeviceSyncHandle::unavailable("Could not start the device-sync worker.");
    }
    std::thread thread;
    try {
        thread = std::thread([channels = WorkerChannels{std::move(commands.receiver), std::move(updates.sender), *stop},
                              make = std::move(make)]() mutable {
            name_this_thread(k_sync_thread_name);
            if (std::optional<SyncWorker> worker = make(channels)) worker->run();
        });
    } catch (const std::system_error& error) {
        mavo::log::error(k_log_target, "the device-sync worker did not start",
                         {mavo::log::field("thread", k_sync_thread_name), mavo::log::field("error", error.what())});
        return DeviceSyncHandle::unavailable("Could not start the device-sync worker.");
    }
    return DeviceSyncHandle::with_worker(std::move(commands.sender), std::move(updates.receiver), std::move(thread),
                                         std::move(*stop));
}

}  // namespace

DeviceSyncHandle start(std::string_view display_name) {
    // The device key comes from the desktop's secret broker: a round trip over the session bus that
    // may wait on the user. It, the transport and the peer store are made on the worker's thread,
    // so the window never waits for them; what fails is told by the worker's first status.
    return launch_worker([name = std::string(display_name)](WorkerChannels& channels) -> std::optional<SyncWorker> {
        const auto refuse = [&](std::string text) {
            (void)channels.updates.try_send(
                sync_update::Status{SyncStatus{std::move(text), std::nullopt, {}, sync_kind::k_unavailable}});
            return std::nullopt;
        };
        auto key = device_key_from_broker();
        if (!key) return refuse(fmt::format("{} Details: {}", k_sync_text_needs_keyring, key.error().text()));
        auto transport = GrayjayTransport::create(*key, name);
        if (!transport) return refuse(transport.error().text());
        auto store = peer_store::locate();
        if (!store) return refuse(store.error().text());
        return std::optional<SyncWorker>(std::in_place, std::move(channels.commands), std::move(channels.updates),
                                         std::move(*transport), device_public_key_text(*key), std::move(*store),
                                         channels.stop, k_sync_idle_interval);
    });
}

DeviceSyncHandle start_worker(std::unique_ptr<DeviceSyncTransport> transport, std::string own_key,
                              std::filesystem::path store_path, std::chrono::milliseconds idle_interval) {
    return launch_worker([transport = std::move(transport), own_key = std::move(own_key),
                          store_path = std::move(store_path),
                          idle_interval](WorkerChannels& channels) mutable -> std::optional<SyncWorker> {
        return std::optional<SyncWorker>(std::in_place, std::move(channels.commands), std::move(channels.updates),
                                         std::move(transport), std::move(own_key), std::move(store_path), channels.stop,
                                         idle_interval);
    });
}

}  // namespace device_sync

}  // namespace reko
