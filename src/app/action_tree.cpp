/*
 * Defines the same entry points in namespace reko over a DeviceSyncHandle. Here
 * build_app_resource_tree returns an empty list, so append_action_resources returns no roots and
 * the device-sync resource is never attached. The creator resource and lookup follow the same
 * address scheme and subscription rule.
 */
#include "app/action_tree.h"

#include <fmt/format.h>

#include "action/decode.h"
#include "platform/actions/labels.h"

namespace reko {

namespace {

using mavo_actions::ActionSpec;
using mavo_actions::Resource;

// An action that sets a state, so running it twice changes nothing more.
ActionSpec& mark_state_setting(ActionSpec& spec) {
    spec.contract_mut().idempotency = 1;
    return spec;
}

}  // namespace

std::vector<Resource> append_action_resources(const Catalogue& catalogue, const DeviceSyncHandle& device_sync) {
    std::vector<Resource> roots = build_app_resource_tree(catalogue);
    // The empty check keeps front() off an empty vector, which is what build_app_resource_tree
    // returns here.
    if (!roots.empty()) roots.front().with_child(build_device_sync_resources(device_sync));
    return roots;
}

std::vector<Resource> build_app_resource_tree(const Catalogue& /*catalogue*/) { return {}; }

Resource build_device_sync_resources(const DeviceSyncHandle& device_sync) {
    // Only the label reflects availability; the resource has no actions or children.
    return Resource("reko.device-sync", "reko.device-sync",
                    device_sync.is_available() ? "Grayjay device sync" : "Grayjay device sync (unavailable)");
}

Resource build_creator_resource(const Catalogue& catalogue, const Channel& channel) {
    Resource resource(fmt::format("reko.channel:{}", channel.id), "reko.channel", mavo_actions::display_label(channel.name));
    if (auto open = operation_action_spec("open", "Open creator", RekoOperation::OpenChannel{channel.id}))
        resource.with_action(std::move(*open));
    ActionSpec subscribe = reko_action_spec("subscribe", "Subscribe or unsubscribe",
                                            subscription_toggle_action(catalogue, channel.id));
    resource.with_action(std::move(mark_state_setting(subscribe)));
    return resource;
}

std::optional<Resource> find_child_resource(const std::vector<Resource>& roots, std::string_view address) {
    for (const Resource& root : roots)
        for (const Resource& child : root.children())
            if (child.address() == address) return child;
    return std::nullopt;
}

RekoAction::SetSubscription subscription_toggle_action(const Catalogue& catalogue, std::string_view channel_id) {
    const std::optional<std::string> entry = catalogue.subscription_entry(channel_id);
    // A stored entry, for example "@name", yields {"@name", false}, which removes it; with no
    // entry the payload is {channel_id, true}.
    return RekoAction::SetSubscription{entry.value_or(std::string(channel_id)), !entry.has_value()};
}

}  // namespace reko
