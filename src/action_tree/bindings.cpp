/*
 * Builds click bindings for a video's queue action, the sidebar toggle and rail navigation by
 * asking ActionBinding for the named action on the same resources the action tree builds. Each
 * returns none when the resource or the route's action does not exist.
 */
#include "action_tree/bindings.h"

#include "action_tree/navigation.h"
#include "action_tree/video_resource.h"

namespace reko::actions {

using mavo_actions::ActionBinding;

std::optional<ActionBinding> video_queue_binding(const Catalogue& catalogue, std::string_view video_id) {
    const std::optional<mavo_actions::Resource> video = build_video_resource(catalogue, video_id, false);
    if (!video) return std::nullopt;
    return ActionBinding::unit_for(*video, "queue");
}

std::optional<ActionBinding> toggle_sidebar_binding() {
    return ActionBinding::unit_for(build_navigation_resource(), k_toggle_sidebar_action);
}

std::optional<ActionBinding> navigation_binding(const Route& route) {
    const std::optional<std::string_view> action = navigation_action_name(route);
    if (!action) return std::nullopt;
    return ActionBinding::unit_for(build_navigation_resource(), *action);
}

}  // namespace reko::actions
