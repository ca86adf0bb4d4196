#pragma once
// Device sync as the registry offers it: pairing by invite, syncing now, and approving or
// revoking each known device.

#include <string>
#include <vector>

#include "platform/actions/action_spec.h"
#include "platform/actions/resource.h"
#include "sync/device_sync.h"

namespace reko::actions {

// What the device-sync resource is built from: the handle's current answer, copied so that the
// tree stays a pure function of plain values.
struct DeviceSyncView {
    bool available = false;
    std::string status_text;
    std::vector<PeerRecord> peers;
};

DeviceSyncView device_sync_view(const DeviceSyncHandle& handle);

mavo_actions::Resource build_device_sync_resources(const DeviceSyncView& view);

// "pair" with its one redacted "invite" parameter.
mavo_actions::ActionSpec pairing_invite_action();

}  // namespace reko::actions
