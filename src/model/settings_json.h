#pragma once
// The JSON forms of the settings' names: the member name as a string; reading also accepts a
// one-key object from the name to null.

#include "model/settings.h"
#include "platform/base/json.h"
#include "platform/base/result.h"

namespace reko {

mavo::json::Json setting_to_json(Setting s);
mavo::json::Json sponsor_category_to_json(SponsorCategory c);
mavo::json::Json sponsor_mode_to_json(SponsorMode m);
mavo::Result<Setting> setting_from_json(const mavo::json::Json& j);
mavo::Result<SponsorCategory> sponsor_category_from_json(const mavo::json::Json& j);
mavo::Result<SponsorMode> sponsor_mode_from_json(const mavo::json::Json& j);

}  // namespace reko
