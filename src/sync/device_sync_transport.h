#pragma once
// How the device-sync worker reaches other devices. Every call opens and closes its own
// connection; the worker is the only caller, one call at a time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/device_sync.h"
#include "sync/sync_error.h"

namespace reko {

class DeviceSyncTransport {
public:
    virtual ~DeviceSyncTransport() = default;

    virtual std::string_view name() const = 0;
    virtual bool is_available() const = 0;
    // The new peer's id. The invite holds a pairing code: implementations leave no copy of it
    // behind when they return.
    virtual SyncResult<std::string> pair(std::string_view invite) = 0;
    virtual SyncResult<void> push_subscriptions(const std::string& peer_id,
                                                const std::vector<std::string>& channel_ids) = 0;
    virtual SyncResult<PulledChanges> exchange_state(const std::string& peer_id) = 0;
    virtual SyncResult<void> restore_peer(const PeerDescriptor& descriptor) = 0;
    virtual void forget_peer(const std::string& peer_id) = 0;
    virtual std::optional<PeerDescriptor> peer_route(const std::string& peer_id) const = 0;
};

}  // namespace reko
