/*
 * Converts routes to and from their JSON form and names each route kind. The name table is indexed
 * by the Kind's numeric value, so its order must match the enum, from Home at 0 to Settings at 9.
 * Writing and reading both use has_payload to choose between a bare name and a one-member object.
 */
#include "model/route_json.h"

#include <array>

#include "platform/base/text.h"

namespace reko {
namespace {

constexpr std::array<std::string_view, 10> k_route_names = {
    "Home", "Trending", "Subscriptions", "Queue", "Watch", "Channel", "Playlist", "Search", "History", "Settings",
};

}  // namespace

std::string_view route_name(Route::Kind kind) { return k_route_names[static_cast<size_t>(kind)]; }

mavo::json::Json route_to_json(const Route& route) {
    std::string name(route_name(route.kind));
    if (!Route::has_payload(route.kind)) return name;
    mavo::json::Json out = mavo::json::Json::object();
    // The argument goes through make_valid_utf8 before it is stored as the member's value.
    out[name] = mavo::text::make_valid_utf8(route.arg);
    return out;
}

mavo::Result<Route> route_from_json(const mavo::json::Json& j) {
    // The tag's index is the position in k_route_names, and the cast turns it back into a Kind. A
    // payload kind then requires string content, and a kind without payload must carry none.
    auto tag = mavo::json::read_variant(j, k_route_names, "Route");
    if (!tag) return mavo::err(tag.error());
    Route route{static_cast<Route::Kind>(tag->index), {}};
    if (!Route::has_payload(route.kind)) {
        if (auto unit = mavo::json::expect_unit(*tag); !unit) return mavo::err(unit.error());
        return route;
    }
    auto content = mavo::json::newtype_content(*tag, "newtype variant");
    if (!content) return mavo::err(content.error());
    auto arg = mavo::json::as_string(**content);
    if (!arg) return mavo::err(arg.error());
    route.arg = std::move(*arg);
    return route;
}

}  // namespace reko
