/*
 * Builds the navigation resource from one table of rail entries and answers which entry, if any, a
 * route belongs to. The actions follow the table's order, with the sidebar toggle after them. The
 * same table lets navigation_action_name map a route kind back to its action name.
 */
#include "action_tree/navigation.h"

#include <array>

#include "action_tree/specs.h"

namespace reko::actions {

namespace {

struct NavigationEntry {
    std::string_view name;
    std::string_view label;
    Route::Kind route;
};

// In the order the registry shows them.
constexpr std::array<NavigationEntry, 6> k_navigation_entries = {{
    {"home", "Open Home", Route::Kind::Home},
    {"trending", "Open Trending", Route::Kind::Trending},
    {"subscriptions", "Open subscriptions", Route::Kind::Subscriptions},
    {"queue", "Open shared watch queue", Route::Kind::Queue},
    {"history", "Open watch history", Route::Kind::History},
    {"settings", "Open settings", Route::Kind::Settings},
}};

}  // namespace

mavo_actions::Resource build_navigation_resource() {
    mavo_actions::Resource navigation("reko.navigation", "reko.navigation", "Navigate");
    for (const NavigationEntry& entry : k_navigation_entries)
        add_operation(navigation, std::string(entry.name), std::string(entry.label),
                      RekoOperation::Navigate{Route{entry.route, {}}});
    add_operation(navigation, std::string(k_toggle_sidebar_action), "Show or hide navigation",
                  RekoOperation::ToggleSidebar{});
    return navigation;
}

std::optional<std::string_view> navigation_action_name(const Route& route) {
    for (const NavigationEntry& entry : k_navigation_entries)
        if (entry.route == route.kind) return entry.name;
    return std::nullopt;
}

}  // namespace reko::actions
