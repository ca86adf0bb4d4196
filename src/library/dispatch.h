#pragma once
// The program's side of the action registry: the typed action behind "reko.action", its decoder
// and registration, the decoding of operations that come back to the root widget, the builders
// of the action specs the resource tree offers, and dispatch into documents.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "action/reko_action.h"
#include "action/reko_operation.h"
#include "platform/actions/action_context.h"
#include "platform/actions/action_host.h"
#include "platform/actions/action_registry.h"
#include "platform/actions/action_spec.h"

namespace reko {

// A `RekoAction` as the registry runs it against the shared library document.
class RekoTypedAction final : public mavo_actions::TypedAction {
public:
    explicit RekoTypedAction(RekoAction action) : action_(std::move(action)) {}

    std::string_view kind() const override { return k_reko_action_kind; }
    mavo::json::Json to_json() const override { return action_.to_value(); }
    std::string debug() const override { return action_.fmt(); }
    mavo::Result<void, mavo_actions::ActionError> apply(mavo::doc::Document& doc) const override;
    bool marker() const override { return action_.marks_queue_or_reply(); }

    const RekoAction& action() const { return action_; }

private:
    RekoAction action_;
};

// ---- registration and decoding -----------------------------------------------------------------

// A failure is the registry's Decode error naming the kind and carrying the JSON reader's text.
mavo::Result<std::unique_ptr<mavo_actions::TypedAction>, mavo_actions::ActionError> decode_reko_action(std::string_view kind,
                                                                                                      std::string_view bytes);

// Stores a decoder that owns its copy of the kind text; one stored earlier under the kind is replaced.
void register_typed_action(mavo_actions::ActionRegistry& registry, std::string_view kind);
void register_action_decoder(mavo_actions::ActionRegistry& registry);

// None when the kind is not "reko.operation" (the invocation is someone else's); else the
// operation or the reader's error text. The error never quotes a pairing invite.
std::optional<mavo::Result<RekoOperation>> decode_operation(std::string_view kind, std::string_view bytes);

// ---- spec building -----------------------------------------------------------------------------

mavo_actions::OperationClass operation_class(const RekoOperation& operation);

mavo_actions::ActionContract document_action_contract();
mavo_actions::ActionContract operation_contract(mavo_actions::OperationClass operation_class);
mavo_actions::ActionContract share_contract();

mavo_actions::ActionSpec reko_action_spec(std::string name, std::string label, const RekoAction& action);
mavo::Result<mavo_actions::ActionSpec, mavo_actions::ActionError> operation_action_spec(std::string name, std::string label,
                                                                                       const RekoOperation& operation);

// Builds the payload at invocation time; it is handed the kind its spec declares.
using OperationResolver = std::function<mavo::Result<mavo_actions::EncodedAction, mavo_actions::ActionError>(
    std::string_view expected_kind, const mavo_actions::ActionArgs& args)>;
mavo_actions::ActionSpec parameter_operation_spec(std::string name, std::string label, std::string prompt,
                                                  mavo_actions::OperationClass operation_class, std::string kind,
                                                  std::vector<mavo_actions::ActionParam> params, OperationResolver resolver);

// Turns the text of the "value" argument into the payload.
using PayloadBuilder = std::function<mavo_actions::EncodedAction(std::string_view text)>;
mavo_actions::ActionSpec text_parameter_action_spec(std::string name, std::string label, std::string parameter_label,
                                                    std::string placeholder, uint8_t marker, PayloadBuilder builder);
// Reads "value" (absent counts as the empty text) and hands it to the builder.
mavo::Result<mavo_actions::EncodedAction, mavo_actions::ActionError> text_value_resolver(const mavo_actions::ActionArgs& args,
                                                                                        const PayloadBuilder& builder);

// An active SetCommentReply for the comment, its reply id derived from the key and the text.
mavo_actions::EncodedAction reply_payload_builder(std::string_view comment_key, std::string_view text);

// PairDevice with the "invite" argument (absent counts as empty), checked against the expected kind.
mavo::Result<mavo_actions::EncodedAction, mavo_actions::ActionError> pair_operation_resolver(std::string_view expected_kind,
                                                                                            const mavo_actions::ActionArgs& args);

// ---- dispatch ----------------------------------------------------------------------------------

mavo_actions::ActionContext action_context(const RekoAction& action, std::string source, std::string document_id);

// Runs the action against the document through the host, with a context naming the caller.
mavo::Result<void, mavo_actions::ActionError> dispatch_reko_action(mavo_actions::ActionHost& host, mavo::doc::Document& doc,
                                                                   const RekoAction& action, std::string source,
                                                                   std::string document_id);

}  // namespace reko
