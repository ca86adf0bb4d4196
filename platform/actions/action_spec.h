#pragma once
// One named action of a resource: its label, flags, contract, parameters and payload. The payload
// is either fixed when the action is built or resolved from the arguments of each invocation.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/actions/action_error.h"
#include "platform/actions/action_param.h"
#include "platform/actions/contract.h"
#include "platform/actions/encoded_action.h"
#include "platform/base/result.h"

namespace mavo_actions {

// How an operation payload is declared to its handler: 0 marks a document action, which no
// operation handler takes.
enum class OperationClass : uint8_t { None = 0, Effect = 1, Interface = 2 };

struct Unavailability {
    std::string code;
    std::string message;

    bool operator==(const Unavailability&) const = default;
};

using Resolver = std::function<mavo::Result<EncodedAction, ActionError>(const ActionArgs&)>;

class ActionSpec {
public:
    ActionSpec(std::string name, std::string label, EncodedAction payload);
    ActionSpec(std::string name, std::string label, Resolver resolver);

    ActionSpec& with_description(std::string description);
    // Replaces any earlier unavailability.
    ActionSpec& unavailable(std::string code, std::string message);
    ActionSpec& with_contract(ActionContract contract);
    ActionSpec& destructive();
    ActionSpec& privileged();
    ActionSpec& with_marker(uint8_t marker);
    ActionSpec& with_operation_class(OperationClass operation_class);
    ActionSpec& with_prompt(std::string prompt);
    // Also derives the input description from the parameters.
    ActionSpec& with_params(std::vector<ActionParam> params);

    const std::string& name() const { return name_; }
    const std::string& label() const { return label_; }
    const std::optional<std::string>& description() const { return description_; }
    const std::optional<Unavailability>& unavailability() const { return unavailability_; }
    bool is_available() const { return !unavailability_.has_value(); }
    const ActionContract& contract() const { return contract_; }
    ActionContract& contract_mut() { return contract_; }
    bool is_destructive() const { return destructive_; }
    bool is_privileged() const { return privileged_; }
    uint8_t marker() const { return marker_; }
    OperationClass operation_class() const { return operation_class_; }
    const std::optional<std::string>& prompt() const { return prompt_; }
    const std::optional<std::vector<ActionParam>>& params() const { return params_; }
    // None until parameters are set.
    const mavo::json::Json* input() const { return input_ ? &input_->get() : nullptr; }
    // The payload fixed at build time; none for a spec resolved per invocation.
    const EncodedAction* fixed_payload() const { return std::get_if<EncodedAction>(&payload_); }
    bool has_redacted_param() const;

    // The payload of one invocation with these arguments.
    mavo::Result<EncodedAction, ActionError> build_json(const ActionArgs& args) const;

private:
    std::string name_;
    std::string label_;
    std::optional<std::string> description_;
    std::optional<Unavailability> unavailability_;
    ActionContract contract_;
    bool destructive_ = false;
    bool privileged_ = false;
    uint8_t marker_ = 0;
    OperationClass operation_class_ = OperationClass::None;
    std::optional<std::string> prompt_;
    std::optional<std::vector<ActionParam>> params_;
    std::optional<mavo::json::Value> input_;
    std::variant<EncodedAction, Resolver> payload_;
};

}  // namespace mavo_actions
