/*
 * Implements the builder behind ActionSpec and resolves a payload for each invocation. A spec
 * built with an EncodedAction returns that payload unchanged, while a spec built with a resolver
 * computes it from the invocation's arguments.
 */
#include "platform/actions/action_spec.h"

#include <algorithm>

#include "platform/base/json.h"

namespace mavo_actions {

ActionSpec::ActionSpec(std::string name, std::string label, EncodedAction payload)
    : name_(std::move(name)), label_(std::move(label)), payload_(std::move(payload)) {}

ActionSpec::ActionSpec(std::string name, std::string label, Resolver resolver)
    : name_(std::move(name)), label_(std::move(label)), payload_(std::move(resolver)) {}

ActionSpec& ActionSpec::with_description(std::string description) {
    description_ = std::move(description);
    return *this;
}
ActionSpec& ActionSpec::unavailable(std::string code, std::string message) {
    unavailability_ = Unavailability{std::move(code), std::move(message)};
    return *this;
}
ActionSpec& ActionSpec::with_contract(ActionContract contract) {
    contract_ = std::move(contract);
    return *this;
}
ActionSpec& ActionSpec::destructive() {
    destructive_ = true;
    return *this;
}
ActionSpec& ActionSpec::privileged() {
    privileged_ = true;
    return *this;
}
ActionSpec& ActionSpec::with_marker(uint8_t marker) {
    marker_ = marker;
    return *this;
}
ActionSpec& ActionSpec::with_operation_class(OperationClass operation_class) {
    operation_class_ = operation_class;
    return *this;
}
ActionSpec& ActionSpec::with_prompt(std::string prompt) {
    prompt_ = std::move(prompt);
    return *this;
}
ActionSpec& ActionSpec::with_params(std::vector<ActionParam> params) {
    // derive_input has to read the list before it is moved into the member, so it runs first.
    input_ = derive_input(params);
    params_ = std::move(params);
    return *this;
}

bool ActionSpec::has_redacted_param() const {
    // A spec without parameters has nothing redacted.
    return params_ &&
           std::any_of(params_->begin(), params_->end(), [](const ActionParam& p) { return p.is_redacted(); });
}

mavo::Result<EncodedAction, ActionError> ActionSpec::build_json(const ActionArgs& args) const {
    // A fixed payload ignores the arguments and is returned as a copy.
    if (const EncodedAction* fixed = fixed_payload()) return *fixed;
    const Resolver& resolve = std::get<Resolver>(payload_);
    // A resolver holding an empty function yields an encode error instead of throwing when called.
    if (!resolve) return mavo::err(ActionError::encode("action has no payload resolver"));
    return resolve(args);
}

}  // namespace mavo_actions
