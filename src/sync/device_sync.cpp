#include "sync/device_sync.h"

#include <string.h>

#include <chrono>
#include <mutex>
#include <utility>

#include "platform/base/text.h"

namespace reko {

namespace {

// Sample values of the demonstration handle; they name no real device.
constexpr std::string_view k_demo_own_key = "rK3v9QeT2mXw7LpA4sHd";
constexpr std::string_view k_demo_phone_key = "p1XeL8mQ4vRt6ZcNw";
constexpr std::string_view k_demo_tablet_key = "t7BnK2yHq9WdF3sJ0u";
constexpr int32_t k_demo_port = 12315;
constexpr int64_t k_demo_last_sync_age_s = 180;

static_assert(k_demo_own_key.size() == 20 && k_demo_phone_key.size() == 17 && k_demo_tablet_key.size() == 18);

int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : seconds;
}

mavo::channel::Receiver<SyncUpdate> closed_updates() {
    // The sending end goes at once: draining finds nothing, ever.
    return std::move(mavo::channel::unbounded<SyncUpdate>().receiver);
}

}  // namespace

bool has_active_peer(const std::vector<PeerRecord>& peers) {
    for (const PeerRecord& peer : peers)
        if (peer.is_active()) return true;
    return false;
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
                            SyncStatus{std::string(k_demo_sync_text), std::string(k_demo_own_key),
                                       {std::move(phone), std::move(tablet)}, sync_kind::k_ready});
}

DeviceSyncHandle DeviceSyncHandle::with_worker(mavo::channel::Sender<SyncCommand> commands,
                                               mavo::channel::Receiver<SyncUpdate> updates) {
    return DeviceSyncHandle(std::move(commands), std::move(updates),
                            SyncStatus{"Loading approved devices…", std::nullopt, {}, sync_kind::k_ready});
}

DeviceSyncHandle::DeviceSyncHandle(DeviceSyncHandle&& other) noexcept
    : commands_(std::exchange(other.commands_, std::nullopt)),
      updates_(std::move(other.updates_)),
      pending_invite_(std::move(other.pending_invite_)),
      status_(std::move(other.status_)) {}

DeviceSyncHandle& DeviceSyncHandle::operator=(DeviceSyncHandle&& other) noexcept {
    if (this != &other) {
        shut_down();
        commands_ = std::exchange(other.commands_, std::nullopt);
        updates_ = std::move(other.updates_);
        pending_invite_ = std::move(other.pending_invite_);
        status_ = std::move(other.status_);
    }
    return *this;
}

DeviceSyncHandle::~DeviceSyncHandle() { shut_down(); }

void DeviceSyncHandle::shut_down() {
    if (commands_) (void)commands_->try_send(sync_command::Shutdown{});
    commands_.reset();
}

bool DeviceSyncHandle::send(SyncCommand command) {
    if (!commands_) return false;
    return bool(commands_->try_send(std::move(command)));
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
        } else {
            pulled.push_back(std::move(std::get<sync_update::Pulled>(*update).changes));
        }
    }
    return pulled;
}

namespace device_sync {

DeviceSyncHandle start(std::string_view /*display_name*/) {
    return DeviceSyncHandle::unavailable("Grayjay sync unavailable: the device-sync worker is not available");
}

}  // namespace device_sync

}  // namespace reko
