#pragma once
// How the device-sync worker reaches other devices. Every call opens and closes its own
// connection; the worker is the only caller, one call at a time.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/tcp.h"
#include "sync/device_sync.h"
#include "sync/sync_error.h"

namespace reko {

// What one state exchange brought: every payload that arrived whole, and the failure that ended
// the exchange early, if one did. A device that breaks the protocol after its packages still
// delivers them; the failure is reported beside them.
struct ExchangeOutcome {
    PulledChanges pulled;
    std::optional<SyncError> failure;
};

// What the worker adds to a pairing.
struct PairingSteps {
    // Called with the invite's device id (its key in standard base64) before anything is sent to
    // the device; an error ends the pairing there.
    std::function<SyncResult<void>(const std::string& peer_id)> admit;
    // Called once the device has been reached and asked to accept this one.
    std::function<void()> on_awaiting_approval;
};

class DeviceSyncTransport {
public:
    virtual ~DeviceSyncTransport() = default;

    virtual std::string_view name() const = 0;
    virtual bool is_available() const = 0;
    // The new peer's id. The invite holds a pairing code: implementations leave no copy of it
    // behind when they return.
    virtual SyncResult<std::string> pair(std::string_view invite, const PairingSteps& steps = {}) = 0;
    virtual SyncResult<void> push_subscriptions(const std::string& peer_id,
                                                const std::vector<std::string>& channel_ids) = 0;
    virtual ExchangeOutcome exchange_state(const std::string& peer_id) = 0;
    virtual SyncResult<void> restore_peer(const PeerDescriptor& descriptor) = 0;
    virtual void forget_peer(const std::string& peer_id) = 0;
    virtual std::optional<PeerDescriptor> peer_route(const std::string& peer_id) const = 0;

    // The signal the worker's owner raises when it goes. Given once, before the first call; from
    // then on every wait of a call (name lookup, connect, read, write) ends when it is raised.
    virtual void stop_on(mavo_wire::tcp::StopSignal stop) = 0;
};

}  // namespace reko
