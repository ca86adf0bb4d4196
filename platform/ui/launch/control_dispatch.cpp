/*
 * Drains the widget tree's queue of control invocations, at most a fixed number per call, and
 * routes each one. A kind inside one of the tree's action namespaces is performed as an operation
 * on the tree itself. Any other kind goes to the application's action host and is applied to the
 * document. The namespace set is asked of the root only once a first invocation is taken, and is
 * reused for the rest of the drain.
 */
#include "platform/ui/launch/control_dispatch.h"

#include "platform/actions/action_context.h"
#include "platform/base/json.h"
#include "platform/base/log.h"

namespace mavo_ui::launch {

namespace {

constexpr std::string_view k_log_target = "mavo_ui::launch";
// A control that re-queues itself from its own handler must not hold the frame for ever.
constexpr size_t k_max_invocations_per_frame = 256;

void perform(widget::Widget& root, const mavo_actions::ControlInvocation& invocation) {
    const widget::Operation operation{invocation.operation_class, invocation.action};
    // The user pressed the control, which is the permission its contract asks for.
    const auto outcome = root.perform_operation_in_tree(operation, true, widget::PermissionContext::permissive());
    // Only a handled operation carries a result to report, so an unhandled one is merely noted at
    // debug level.
    if (outcome.kind == widget::OperationOutcome::Kind::Handled && !outcome.result) {
        mavo::log::warn(
            k_log_target, "control operation failed",
            {mavo::log::field("action", invocation.debug()), mavo::log::field("error", outcome.result.error())});
    } else if (outcome.kind != widget::OperationOutcome::Kind::Handled) {
        mavo::log::debug(k_log_target, "control operation not handled",
                         {mavo::log::field("action", invocation.debug())});
    }
}

void apply_to_document(app::App& app, mavo::doc::Document& document,
                       const mavo_actions::ControlInvocation& invocation) {
    // Action JSON that does not parse still yields a context, built from a default Json value.
    auto value = mavo::json::parse(invocation.action.json);
    mavo_actions::ActionContext context =
        mavo_actions::action_context(value ? *value : mavo::json::Json(), "control", app.app_id());
    // The host logs a failure itself.
    (void)app.action_host().dispatch_encoded(app.action_registry(), document, invocation.action, std::move(context));
}

bool in_namespaces(const std::set<std::string_view>& namespaces, std::string_view kind) {
    // A kind matches a namespace exactly or below it after a dot: for namespace "edit", "edit" and
    // "edit.copy" match, but "editor.copy" does not.
    for (std::string_view ns : namespaces)
        if (kind == ns || (kind.size() > ns.size() && kind.starts_with(ns) && kind[ns.size()] == '.')) return true;
    return false;
}

}  // namespace

size_t dispatch_control_invocations(widget::Widget& root, app::App& app, mavo::doc::Document& document) {
    size_t taken = 0;
    std::set<std::string_view> namespaces;
    bool namespaces_known = false;
    while (taken < k_max_invocations_per_frame) {
        std::optional<mavo_actions::ControlInvocation> invocation = root.take_control_invocation();
        if (!invocation) break;
        ++taken;
        // A frame with no invocations never asks the root for its namespaces.
        if (!namespaces_known) {
            namespaces = root.all_action_namespaces();
            namespaces_known = true;
        }
        if (in_namespaces(namespaces, invocation->action.kind))
            perform(root, *invocation);
        else
            apply_to_document(app, document, *invocation);
    }
    // A nonzero count tells the caller that the document may have changed after this frame's sync.
    return taken;
}

}  // namespace mavo_ui::launch
