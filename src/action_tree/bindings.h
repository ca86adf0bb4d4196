#pragma once
// The ties of the frame's controls to the resource tree's actions, made from the same builders,
// so that a click and a registry invocation travel the same road.

#include <optional>
#include <string_view>

#include "model/catalogue.h"
#include "model/route.h"
#include "platform/actions/action_binding.h"

namespace reko::actions {

// The "queue" action of the video; none for a video the catalogue does not know.
std::optional<mavo_actions::ActionBinding> video_queue_binding(const Catalogue& catalogue, std::string_view video_id);
std::optional<mavo_actions::ActionBinding> toggle_sidebar_binding();
// Only the rail's routes have one; pages reached from a record (watch, creator, playlist, search)
// do not.
std::optional<mavo_actions::ActionBinding> navigation_binding(const Route& route);

}  // namespace reko::actions
