#pragma once
// The device-sync transport that speaks to Grayjay devices: pairing by invite, one state exchange
// that pulls a device's subscriptions and watch history, and pushing our subscriptions. Every
// call opens its own authorized connection and closes it before returning.

#include <chrono>
#include <memory>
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
// What the invite field takes: enough beyond the longest invite that a longer paste, cut to fit
// the field, is still longer once trimmed and is refused as too long rather than read cut short.
inline constexpr size_t k_invite_field_bytes = k_max_invite_bytes + 4096;
inline constexpr size_t k_max_display_name_bytes = 255;
// The longest pairing code the one-way pairing message can carry.
inline constexpr size_t k_max_sendable_pairing_code = sync_transport::HANDSHAKE_BUFFER_LEN - 48;

class GrayjayTransport : public DeviceSyncTransport {
public:
    // Fails when the key pair cannot serve as the handshakes' static key.
    static SyncResult<std::unique_ptr<GrayjayTransport>> create(const DeviceKeyPair& key_pair,
                                                                std::string_view display_name);

    std::string_view name() const override { return "grayjay-sync (Noise IK over TCP 12315)"; }
    bool is_available() const override { return true; }
    SyncResult<std::string> pair(std::string_view invite, const PairingSteps& steps = {}) override;
    SyncResult<void> push_subscriptions(const std::string& peer_id,
                                        const std::vector<std::string>& channel_ids) override;
    ExchangeOutcome exchange_state(const std::string& peer_id) override;
    SyncResult<void> restore_peer(const PeerDescriptor& descriptor) override;
    void forget_peer(const std::string& peer_id) override;
    std::optional<PeerDescriptor> peer_route(const std::string& peer_id) const override;
    void stop_on(mavo_wire::tcp::StopSignal stop) override { settings_.stop = std::move(stop); }

    // Tests shorten the waits and supply the clock they are measured on.
    sync_transport::TransportSettings& settings() { return settings_; }

private:
    GrayjayTransport() = default;
    // The entry of a peer id in any of its base64 forms.
    const sync_transport::SyncDeviceInfo* find(const std::string& peer_id) const;

    sync_transport::TransportSettings settings_;
    std::string own_key_;
    // Keyed by the canonical text of each key (standard base64, padded), whatever form the peer
    // store or the invite gave it in.
    std::unordered_map<std::string, sync_transport::SyncDeviceInfo> peers_;
};

// Nothing, or "pairing metadata is malformed or exceeds its bounds" (or the key's base64 error,
// or the text for a pairing code too long to send).
SyncResult<void> validate_device_info(const sync_transport::SyncDeviceInfo& info);

// A key's text in the one form peers are known by: standard base64 with padding. A text that is
// not base64 is its own form.
std::string canonical_key_text(std::string_view key_text);

}  // namespace reko
