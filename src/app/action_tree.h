#pragma once
// The application's action resources: the addressed things the registry, the palette and the
// bound controls reach. Each request rebuilds them from the catalogue and the device-sync view.
//
// So far only the creator resource and the device-sync resource's shell are built; the whole
// tree answers nothing yet, so no control is bound through it.

#include <optional>
#include <string_view>
#include <vector>

#include "action/reko_action.h"
#include "model/catalogue.h"
#include "platform/actions/resource.h"
#include "sync/device_sync.h"

namespace reko {

// The roots the application offers the registry.
std::vector<mavo_actions::Resource> append_action_resources(const Catalogue& catalogue, const DeviceSyncHandle& device_sync);

std::vector<mavo_actions::Resource> build_app_resource_tree(const Catalogue& catalogue);
mavo_actions::Resource build_device_sync_resources(const DeviceSyncHandle& device_sync);

// "reko.channel:{}" with "open" and "subscribe".
mavo_actions::Resource build_creator_resource(const Catalogue& catalogue, const Channel& channel);

// A copy of the first direct child of any of the roots, root by root, with the address.
std::optional<mavo_actions::Resource> find_child_resource(const std::vector<mavo_actions::Resource>& roots,
                                                          std::string_view address);

// Subscribing or unsubscribing the creator. The subscription may be stored under the creator's
// handle or channel address rather than its id; the action names that stored entry, or the
// document would keep the subscription and only record an unrelated key as false.
RekoAction::SetSubscription subscription_toggle_action(const Catalogue& catalogue, std::string_view channel_id);

}  // namespace reko
