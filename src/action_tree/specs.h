#pragma once
// The builders of the action specs the resource tree offers, their contracts and resolvers, and
// the small steps every builder of the tree repeats when it turns a payload into an offered action.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/reko_action.h"
#include "commands/reko_operation.h"
#include "platform/actions/action_spec.h"
#include "platform/actions/resource.h"

namespace reko {

mavo_actions::OperationClass operation_class(const RekoOperation& operation);

mavo_actions::ActionContract document_action_contract();
mavo_actions::ActionContract operation_contract(mavo_actions::OperationClass operation_class);
mavo_actions::ActionContract share_contract();

mavo_actions::ActionSpec reko_action_spec(std::string name, std::string label, const RekoAction& action);
mavo::Result<mavo_actions::ActionSpec, mavo_actions::ActionError> operation_action_spec(std::string name,
                                                                                        std::string label,
                                                                                        const RekoOperation& operation);

// Builds the payload at invocation time; it is handed the kind its spec declares.
using OperationResolver = std::function<mavo::Result<mavo_actions::EncodedAction, mavo_actions::ActionError>(
    std::string_view expected_kind, const mavo_actions::ActionArgs& args)>;
mavo_actions::ActionSpec parameter_operation_spec(std::string name, std::string label, std::string prompt,
                                                  mavo_actions::OperationClass operation_class, std::string kind,
                                                  std::vector<mavo_actions::ActionParam> params,
                                                  OperationResolver resolver);

// Turns the text of the "value" argument into the payload.
using PayloadBuilder = std::function<mavo_actions::EncodedAction(std::string_view text)>;
mavo_actions::ActionSpec text_parameter_action_spec(std::string name, std::string label, std::string parameter_label,
                                                    std::string placeholder, uint8_t marker, PayloadBuilder builder);
// Reads "value" (absent counts as the empty text) and hands it to the builder.
mavo::Result<mavo_actions::EncodedAction, mavo_actions::ActionError> text_value_resolver(
    const mavo_actions::ActionArgs& args, const PayloadBuilder& builder);

// An active SetCommentReply for the comment, its reply id derived from the key and the text.
mavo_actions::EncodedAction reply_payload_builder(std::string_view comment_key, std::string_view text);

// PairDevice with the "invite" argument (absent counts as empty), checked against the expected kind.
mavo::Result<mavo_actions::EncodedAction, mavo_actions::ActionError> pair_operation_resolver(
    std::string_view expected_kind, const mavo_actions::ActionArgs& args);

}  // namespace reko

namespace reko::actions {

// Upper bound on the entries a list-backed collection offers, so a large catalogue cannot make
// every registry request unboundedly expensive.
inline constexpr size_t k_collection_limit = 100;

// An action that sets a state rather than toggling it, so repeating the invocation changes nothing.
mavo_actions::ActionSpec state_setting(mavo_actions::ActionSpec spec);

// Appends the operation as an action; one that cannot be encoded is left out rather than offered
// with a payload that would not decode.
void add_operation(mavo_actions::Resource& resource, std::string name, std::string label,
                   const RekoOperation& operation);

}  // namespace reko::actions
