/*
 * Binds one action of a resource to its own copy of the action's spec and a JSON object of
 * arguments. It turns call arguments into a ControlInvocation: the spec builds the JSON payload,
 * and the spec's flags are copied across. invoke_address resolves an address against the root
 * resources, refuses actions that are missing or unavailable, and returns the built invocation.
 * The debug strings hide the payload or arguments when the spec has a redacted parameter.
 */
#include "platform/actions/action_binding.h"

#include <fmt/format.h>

#include "platform/base/json.h"
#include "platform/base/text.h"

namespace mavo_actions {

using mavo::text::debug_quote;

std::string ControlInvocation::debug() const {
    return fmt::format("ControlInvocation {{ address: {}, kind: {}, class: {}, payload: {} }}",
                       debug_quote(address.encode()), debug_quote(action.kind), static_cast<int>(operation_class),
                       redacted ? std::string("<redacted>") : debug_quote(action.json));
}

ActionBinding::ActionBinding(ActionAddress address, std::shared_ptr<const ActionSpec> spec, mavo::json::Value arguments)
    : address_(std::move(address)), spec_(std::move(spec)), arguments_(std::move(arguments)) {}

std::optional<ActionBinding> ActionBinding::unit_for(const Resource& resource, std::string_view action) {
    return static_json(resource, action, mavo::json::Json::object());
}

std::optional<ActionBinding> ActionBinding::static_json(const Resource& resource, std::string_view action,
                                                        mavo::json::Value arguments) {
    // The address takes the spec's own name, and the spec is copied into shared ownership, so the
    // binding holds its own copy. Arguments that are not a JSON object become an empty object.
    const ActionSpec* spec = resource.find_action(action);
    if (spec == nullptr) return std::nullopt;
    if (!arguments.get().is_object()) arguments = mavo::json::Value::object();
    return ActionBinding(ActionAddress{resource.address(), spec->name()}, std::make_shared<const ActionSpec>(*spec),
                         std::move(arguments));
}

mavo::Result<ControlInvocation, ActionError> ActionBinding::invocation(const ActionArgs& args) const {
    auto payload = spec_->build_json(args);
    // If the spec cannot build a payload from args, the call ends with that error.
    if (!payload) return mavo::err(payload.error());
    ControlInvocation inv;
    inv.address = address_;
    inv.action = std::move(*payload);
    inv.operation_class = spec_->operation_class();
    inv.marker = spec_->marker();
    inv.contract = spec_->contract();
    inv.destructive = spec_->is_destructive();
    inv.privileged = spec_->is_privileged();
    inv.redacted = spec_->has_redacted_param();
    return inv;
}

std::string ActionBinding::debug() const {
    return fmt::format("ActionBinding {{ address: {}, arguments: {} }}", debug_quote(address_.encode()),
                       spec_->has_redacted_param() ? std::string("<redacted>") : mavo::json::write(arguments_.get()));
}

mavo::Result<ControlInvocation, ActionError> invoke_address(const std::vector<Resource>& roots,
                                                            const ActionAddress& address, const ActionArgs& args) {
    const Resource* resource = find_resource(roots, address.resource);
    // A missing resource and a missing action give the same refusal. An unavailable action is
    // refused with its own message before any payload is built.
    auto binding = resource ? ActionBinding::unit_for(*resource, address.action) : std::nullopt;
    if (!binding)
        return mavo::err(ActionError::refused(fmt::format("no action {} is offered", debug_quote(address.encode()))));
    if (const auto& reason = binding->spec().unavailability()) return mavo::err(ActionError::refused(reason->message));
    return binding->invocation(args);
}

ControlBindingMetadata control_binding_metadata(std::string control_id, ActionBinding binding) {
    return {std::move(control_id), std::move(binding)};
}

}  // namespace mavo_actions
