#pragma once
// The shared library document's side of the action registry: the typed action behind
// "reko.action", its decoder and registration, and dispatch into documents.

#include <memory>
#include <string>
#include <string_view>

#include "commands/reko_action.h"
#include "platform/actions/action_context.h"
#include "platform/actions/action_host.h"
#include "platform/actions/action_registry.h"

namespace reko {

// A `RekoAction` as the registry runs it against the shared library document.
class RekoTypedAction final : public mavo_actions::TypedAction {
public:
    explicit RekoTypedAction(RekoAction action) : action_(std::move(action)) {}

    std::string_view kind() const override { return k_reko_action_kind; }
    mavo::json::Json to_json() const override;
    std::string debug() const override { return action_.fmt(); }
    mavo::Result<void, mavo_actions::ActionError> apply(mavo::doc::Document& doc) const override;
    bool marker() const override { return action_.marks_queue_or_reply(); }

    const RekoAction& action() const { return action_; }

private:
    RekoAction action_;
};

// ---- registration and decoding -----------------------------------------------------------------

// A failure is the registry's Decode error naming the kind and carrying the JSON reader's text.
mavo::Result<std::unique_ptr<mavo_actions::TypedAction>, mavo_actions::ActionError> decode_reko_action(
    std::string_view kind, std::string_view bytes);

// Stores a decoder that owns its copy of the kind text; one stored earlier under the kind is replaced.
void register_typed_action(mavo_actions::ActionRegistry& registry, std::string_view kind);
void register_action_decoder(mavo_actions::ActionRegistry& registry);

// ---- dispatch ----------------------------------------------------------------------------------

mavo_actions::ActionContext action_context(const RekoAction& action, std::string source, std::string document_id);

// Runs the action against the document through the host, with a context naming the caller.
mavo::Result<void, mavo_actions::ActionError> dispatch_reko_action(mavo_actions::ActionHost& host,
                                                                   mavo::doc::Document& doc, const RekoAction& action,
                                                                   std::string source, std::string document_id);

}  // namespace reko
