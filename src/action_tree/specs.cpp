/*
 * Decides which operations only change the interface and which have effects, and gives each class
 * its contract. It builds action specs of two sorts: some carry a payload encoded at build time,
 * and others carry a resolver that encodes the payload from the arguments at invocation. The small
 * helpers in reko::actions are the steps the tree builders repeat: they mark a spec as setting a
 * state and attach an operation only when its spec was built.
 */
#include "action_tree/specs.h"

#include "model/text_format.h"

namespace reko {

using mavo_actions::ActionArgs;
using mavo_actions::ActionContract;
using mavo_actions::ActionError;
using mavo_actions::ActionSpec;
using mavo_actions::EncodedAction;
using mavo_actions::OperationClass;

OperationClass operation_class(const RekoOperation& operation) {
    using O = RekoOperation;
    // These six operations (playback, sidebar, navigation and opening a video, creator or
    // playlist) are Interface; every other operation, such as history, download, share or pairing,
    // is an Effect.
    if (operation.get_if<O::TogglePlayback>() || operation.get_if<O::ToggleSidebar>() ||
        operation.get_if<O::Navigate>() || operation.get_if<O::OpenVideo>() || operation.get_if<O::OpenChannel>() ||
        operation.get_if<O::OpenPlaylist>()) {
        return OperationClass::Interface;
    }
    return OperationClass::Effect;
}

namespace {

// Fills ActionContract's fields positionally, so the argument order must match the struct's field
// order.
ActionContract contract(std::vector<std::string> capabilities, uint8_t idempotency, uint8_t reversibility,
                        uint8_t confidentiality, uint8_t persistence, uint8_t reach) {
    return ActionContract{std::move(capabilities), idempotency, reversibility, confidentiality, persistence, reach};
}

}  // namespace

ActionContract document_action_contract() { return contract({}, 0, 2, 0, 1, 3); }

// Only Interface gets the lighter contract; any other class falls back to the document contract.
ActionContract operation_contract(OperationClass operation_class) {
    if (operation_class == OperationClass::Interface) return contract({}, 0, 0, 0, 0, 1);
    return document_action_contract();
}

ActionContract share_contract() { return contract({"clipboard", "sharing"}, 0, 0, 0, 1, 3); }

// The marker is 1 only when the action marks the queue or a reply. Every spec built here starts
// with the document contract, and callers raise its idempotency through state_setting.
ActionSpec reko_action_spec(std::string name, std::string label, const RekoAction& action) {
    ActionSpec spec(std::move(name), std::move(label),
                    EncodedAction{std::string(k_reko_action_kind), reko_action_to_json(action)});
    spec.with_marker(action.marks_queue_or_reply() ? 1 : 0).with_contract(document_action_contract());
    return spec;
}

mavo::Result<ActionSpec, ActionError> operation_action_spec(std::string name, std::string label,
                                                            const RekoOperation& operation) {
    // The class is computed once and used for both the spec and its contract, so the two cannot
    // disagree.
    OperationClass cls = operation_class(operation);
    ActionSpec spec(std::move(name), std::move(label),
                    EncodedAction{std::string(k_reko_operation_kind), reko_operation_to_json(operation)});
    spec.with_operation_class(cls).with_contract(operation_contract(cls));
    return spec;
}

ActionSpec parameter_operation_spec(std::string name, std::string label, std::string prompt,
                                    OperationClass operation_class, std::string kind,
                                    std::vector<mavo_actions::ActionParam> params, OperationResolver resolver) {
    // The declared kind is moved into the closure and handed to the resolver on every invocation,
    // so a resolver such as pair_operation_resolver can check its payload against it.
    mavo_actions::Resolver bound = [kind = std::move(kind), resolver = std::move(resolver)](const ActionArgs& args) {
        return resolver(kind, args);
    };
    ActionSpec spec(std::move(name), std::move(label), std::move(bound));
    spec.with_prompt(std::move(prompt))
        .with_params(std::move(params))
        .with_operation_class(operation_class)
        .with_contract(operation_contract(operation_class));
    return spec;
}

ActionSpec text_parameter_action_spec(std::string name, std::string label, std::string parameter_label,
                                      std::string placeholder, uint8_t marker, PayloadBuilder builder) {
    mavo_actions::Resolver resolver = [builder = std::move(builder)](const ActionArgs& args) {
        return text_value_resolver(args, builder);
    };
    ActionSpec spec(std::move(name), std::move(label), std::move(resolver));
    // A single required text parameter named "value", which text_value_resolver reads back.
    spec.with_params({mavo_actions::ActionParam::text("value")
                          .with_label(std::move(parameter_label))
                          .with_placeholder(std::move(placeholder))
                          .required()})
        .with_marker(marker)
        .with_contract(document_action_contract());
    return spec;
}

mavo::Result<EncodedAction, ActionError> text_value_resolver(const ActionArgs& args, const PayloadBuilder& builder) {
    return builder(args.text("value").value_or(""));
}

EncodedAction reply_payload_builder(std::string_view comment_key, std::string_view text) {
    // The reply id depends only on the key and the text, so the same text on the same comment
    // yields the same id. The final flag makes the reply active.
    RekoAction reply =
        RekoAction::SetCommentReply{std::string(comment_key), reply_id(comment_key, text), std::string(text), true};
    return EncodedAction{std::string(k_reko_action_kind), reko_action_to_json(reply)};
}

mavo::Result<EncodedAction, ActionError> pair_operation_resolver(std::string_view expected_kind,
                                                                 const ActionArgs& args) {
    RekoOperation pair = RekoOperation::PairDevice{args.text("invite").value_or("")};
    // The encoded PairDevice payload passes through the type check before it is returned, so a
    // spec declaring another kind gets the check's error.
    return mavo_actions::enforce_operation_type(
        EncodedAction{std::string(k_reko_operation_kind), reko_operation_to_json(pair)}, expected_kind);
}

}  // namespace reko

namespace reko::actions {

// Takes the spec by value and returns the copy; only idempotency changes, and the rest of the
// contract is kept.
mavo_actions::ActionSpec state_setting(mavo_actions::ActionSpec spec) {
    spec.contract_mut().idempotency = 1;
    return spec;
}

void add_operation(mavo_actions::Resource& resource, std::string name, std::string label,
                   const RekoOperation& operation) {
    // Appended only when the result holds a spec.
    if (auto spec = operation_action_spec(std::move(name), std::move(label), operation))
        resource.with_action(std::move(*spec));
}

}  // namespace reko::actions
