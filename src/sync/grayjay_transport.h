#pragma once
// The device-sync transport that speaks to Grayjay devices: pairing by invite, one state exchange
// that pulls a device's subscriptions and watch history, and pushing our subscriptions. Every
// call opens its own authorized connection and closes it before returning.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/wire/sync_transport.h"
#include "sync/device_identity.h"
#include "sync/device_sync_transport.h"

namespace reko {

inline constexpr size_t k_max_invite_bytes = 16384;
inline constexpr size_t k_max_display_name_bytes = 255;

class GrayjayTransport : public DeviceSyncTransport {
public:
    GrayjayTransport(const DeviceKeyPair& key_pair, std::string_view display_name);

    std::string_view name() const override { return "grayjay-sync (Noise IK over TCP 12315)"; }
    bool is_available() const override { return true; }
    SyncResult<std::string> pair(std::string_view invite) override;
    SyncResult<void> push_subscriptions(const std::string& peer_id, const std::vector<std::string>& channel_ids) override;
    SyncResult<PulledChanges> exchange_state(const std::string& peer_id) override;
    SyncResult<void> restore_peer(const PeerDescriptor& descriptor) override;
    void forget_peer(const std::string& peer_id) override;
    std::optional<PeerDescriptor> peer_route(const std::string& peer_id) const override;

    // Tests shorten the waits and supply the clock they are measured on.
    sync_transport::TransportSettings& settings() { return settings_; }

private:
    sync_transport::TransportSettings settings_;
    std::string own_key_;
    std::unordered_map<std::string, sync_transport::SyncDeviceInfo> peers_;
};

// Nothing, or "pairing metadata is malformed or exceeds its bounds" (or the key's base64 error).
SyncResult<void> validate_device_info(const sync_transport::SyncDeviceInfo& info);

}  // namespace reko
