#pragma once
// Small steps every builder of the resource tree repeats when it turns a payload into an offered
// action.

#include <string>

#include "action/reko_operation.h"
#include "platform/actions/action_spec.h"
#include "platform/actions/resource.h"

namespace reko::actions {

// Upper bound on the entries a list-backed collection offers, so a large catalogue cannot make
// every registry request unboundedly expensive.
inline constexpr size_t k_collection_limit = 100;

// An action that sets a state rather than toggling it, so repeating the invocation changes nothing.
mavo_actions::ActionSpec state_setting(mavo_actions::ActionSpec spec);

// Appends the operation as an action; one that cannot be encoded is left out rather than offered
// with a payload that would not decode.
void add_operation(mavo_actions::Resource& resource, std::string name, std::string label, const RekoOperation& operation);

}  // namespace reko::actions
