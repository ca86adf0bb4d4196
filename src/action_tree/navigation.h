#pragma once
// "reko.navigation": opening the rail's pages and showing or hiding the rail.

#include <optional>
#include <string_view>

#include "model/route.h"
#include "platform/actions/resource.h"

namespace reko::actions {

inline constexpr std::string_view k_toggle_sidebar_action = "toggle-sidebar";

mavo_actions::Resource build_navigation_resource();

// The action of the navigation resource that opens the route; none for a route reached from a
// record rather than from the rail.
std::optional<std::string_view> navigation_action_name(const Route& route);

}  // namespace reko::actions
