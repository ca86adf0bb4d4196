/*
 * Wraps a RekoAction as the registry's typed action, registers a decoder that turns stored JSON
 * bytes back into such an action, and runs actions against a document through the action host.
 * Bytes arriving under the kind go through decode_reko_action into a RekoTypedAction. Local
 * callers use dispatch_reko_action, which wraps the action and builds its context from the same
 * action's value plus source and document id. Either way, apply hands the wrapped action to
 * apply_reko_action.
 */
#include "library/dispatch.h"

#include "library/reducer.h"
#include "platform/base/json.h"

namespace reko {

using mavo_actions::ActionError;

mavo::json::Json RekoTypedAction::to_json() const { return action_.to_value(); }

mavo::Result<void, ActionError> RekoTypedAction::apply(mavo::doc::Document& doc) const {
    return apply_reko_action(action_, doc);
}

// ---- registration and decoding -----------------------------------------------------------------

mavo::Result<std::unique_ptr<mavo_actions::TypedAction>, ActionError> decode_reko_action(std::string_view kind,
                                                                                         std::string_view bytes) {
    auto action = reko_action_from_json(bytes);
    // A parse failure becomes the registry's decode error, keeping the kind and the reader's error
    // text.
    if (!action) return mavo::err(ActionError::decode(std::string(kind), action.error()));
    return std::unique_ptr<mavo_actions::TypedAction>(std::make_unique<RekoTypedAction>(std::move(*action)));
}

void register_typed_action(mavo_actions::ActionRegistry& registry, std::string_view kind) {
    // The kind is copied into the lambda because the caller's string_view may not outlive the
    // registry's stored decoder.
    registry.register_typed_action(std::string(kind), [kind = std::string(kind)](std::string_view bytes) {
        return decode_reko_action(kind, bytes);
    });
}

void register_action_decoder(mavo_actions::ActionRegistry& registry) {
    register_typed_action(registry, k_reko_action_kind);
}

// ---- dispatch ----------------------------------------------------------------------------------

mavo_actions::ActionContext action_context(const RekoAction& action, std::string source, std::string document_id) {
    return mavo_actions::action_context(action.to_value(), std::move(source), std::move(document_id));
}

mavo::Result<void, ActionError> dispatch_reko_action(mavo_actions::ActionHost& host, mavo::doc::Document& doc,
                                                     const RekoAction& action, std::string source,
                                                     std::string document_id) {
    // The constructor takes the action by value, so the typed action holds its own copy for this
    // one dispatch.
    RekoTypedAction typed(action);
    return host.dispatch_with_context(doc, typed, action_context(action, std::move(source), std::move(document_id)));
}

}  // namespace reko
