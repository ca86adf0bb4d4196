#pragma once
// The application's action resources: everything the registry, the palette, scripts and the bound
// controls can reach, rebuilt on each request from the catalogue and the device-sync view. Nothing
// is cached, so every label and toggled payload reflects the state at request time.

#include <optional>
#include <string_view>
#include <vector>

#include "action_tree/device_resources.h"
#include "action_tree/navigation.h"
#include "action_tree/video_resource.h"
#include "model/catalogue.h"
#include "platform/actions/resource.h"

namespace reko::actions {

// The one root "reko.app" with the device-sync resource as its last child.
std::vector<mavo_actions::Resource> append_action_resources(const Catalogue& catalogue,
                                                            const DeviceSyncView& device_sync);
std::vector<mavo_actions::Resource> append_action_resources(const Catalogue& catalogue,
                                                            const DeviceSyncHandle& device_sync);

// "reko.app" without the device-sync resource.
std::vector<mavo_actions::Resource> build_app_resource_tree(const Catalogue& catalogue);

// The Watch route's video, addressed apart from the library's copy ("reko.current:{}", with
// "play-pause") so that the watch page's own controls find it among the root's direct children;
// none off the Watch route or for a video the catalogue does not know.
std::optional<mavo_actions::Resource> build_current_resource(const Catalogue& catalogue);

// "reko.channel:{}" with "open" and "subscribe".
mavo_actions::Resource build_creator_resource(const Catalogue& catalogue, const Channel& channel);

// A copy of the first direct child, root by root, with the address.
std::optional<mavo_actions::Resource> find_child_resource(const std::vector<mavo_actions::Resource>& roots,
                                                          std::string_view address);

}  // namespace reko::actions
