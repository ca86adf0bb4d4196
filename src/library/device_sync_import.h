#pragma once
// Changes pulled from the user's other devices enter the shared library document the same way
// local ones do: as actions through the shared-document action host.

#include <string_view>

#include "commands/reko_action.h"
#include "platform/actions/action_host.h"
#include "platform/doc/document.h"

namespace reko {

inline constexpr std::string_view k_device_sync_import_source = "Reko device sync import";

// Applies one pulled action; sets `changed` when it was applied and leaves it alone when the
// document refused it (a warning names the refusal).
void import_device_sync_action(mavo_actions::ActionHost& host, mavo::doc::Document& doc, std::string_view document_id,
                               const RekoAction& action, bool& changed);

}  // namespace reko
