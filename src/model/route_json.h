#pragma once
// The JSON form of a route: "Home" for a route without payload; {"Watch":"<id>"} for one with a
// payload.

#include "model/route.h"
#include "platform/base/json.h"
#include "platform/base/result.h"

namespace reko {

mavo::json::Json route_to_json(const Route& route);
mavo::Result<Route> route_from_json(const mavo::json::Json& j);

}  // namespace reko
