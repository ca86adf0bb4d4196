#pragma once
// A payload as the registry carries it: the kind text that selects its decoder or handler, and
// the JSON bytes of the value.

#include <string>
#include <string_view>

#include "platform/actions/action_error.h"
#include "platform/base/json_value.h"
#include "platform/base/result.h"

namespace mavo_actions {

struct EncodedAction {
    std::string kind;
    std::string json;

    static EncodedAction from_json(std::string kind, const mavo::json::Json& value);

    bool operator==(const EncodedAction&) const = default;
};

// Passes the payload through when its kind is the one its spec declares; a payload that would be
// routed to another handler than the one it was offered for is refused.
mavo::Result<EncodedAction, ActionError> enforce_operation_type(EncodedAction action, std::string_view expected_kind);

}  // namespace mavo_actions
