/*
 * Wraps typed values as kind-tagged JSON text, and checks that a payload's kind matches the kind
 * its spec declares before it is routed any further.
 */
#include "platform/actions/encoded_action.h"

#include <fmt/format.h>

#include "platform/base/json.h"
#include "platform/base/text.h"

namespace mavo_actions {

using mavo::text::debug_quote;

EncodedAction EncodedAction::from_json(std::string kind, const mavo::json::Json& value) {
    return {std::move(kind), mavo::json::write(value)};
}

// The comparison is exact and case-sensitive. On a match the payload is moved back out unchanged;
// on a mismatch both kinds appear quoted in the refusal.
mavo::Result<EncodedAction, ActionError> enforce_operation_type(EncodedAction action, std::string_view expected_kind) {
    if (action.kind != expected_kind) {
        return mavo::err(ActionError::refused(fmt::format("action kind {} does not match the declared kind {}",
                                                          debug_quote(action.kind), debug_quote(expected_kind))));
    }
    return action;
}

}  // namespace mavo_actions
