#pragma once
// A control's tie to one action of a resource, and the invocations that activating it produces.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/actions/action_address.h"
#include "platform/actions/action_spec.h"
#include "platform/actions/resource.h"

namespace mavo_actions {

// One activation of a bound control, waiting for the toolkit to route it: document actions to
// their document, operations to the widget tree's operation handlers.
struct ControlInvocation {
    ActionAddress address;
    EncodedAction action;
    OperationClass operation_class = OperationClass::None;
    uint8_t marker = 0;
    ActionContract contract;
    bool destructive = false;
    bool privileged = false;
    // The payload holds the value of a redacted parameter and is never shown.
    bool redacted = false;

    // Names the action and its kind; the payload only when nothing in it is redacted.
    std::string debug() const;
};

class ActionBinding {
public:
    // Binds the named action of the resource with no arguments; none when it has no such action.
    static std::optional<ActionBinding> unit_for(const Resource& resource, std::string_view action);
    // Binds with fixed arguments (a JSON object of parameter values).
    static std::optional<ActionBinding> static_json(const Resource& resource, std::string_view action,
                                                    mavo::json::Value arguments);

    const ActionAddress& address() const { return address_; }
    const ActionSpec& spec() const { return *spec_; }
    const mavo::json::Json& arguments() const { return arguments_.get(); }

    // Resolves the action's payload with these arguments into an invocation.
    mavo::Result<ControlInvocation, ActionError> invocation(const ActionArgs& args) const;
    mavo::Result<ControlInvocation, ActionError> invocation() const { return invocation(ActionArgs(arguments_)); }

    // Names the address; bound arguments are shown only when no parameter is redacted.
    std::string debug() const;

private:
    ActionBinding(ActionAddress address, std::shared_ptr<const ActionSpec> spec, mavo::json::Value arguments);

    ActionAddress address_;
    std::shared_ptr<const ActionSpec> spec_;  // shared: emitters copy bindings freely
    mavo::json::Value arguments_;
};

// The invocation of an addressed action, as a search result or a script names it. Refused when the
// trees no longer offer the action or it is unavailable.
mavo::Result<ControlInvocation, ActionError> invoke_address(const std::vector<Resource>& roots,
                                                            const ActionAddress& address, const ActionArgs& args);

// A bound control as the toolkit gathers them from the widget tree.
struct ControlBindingMetadata {
    std::string control_id;
    ActionBinding binding;
};

ControlBindingMetadata control_binding_metadata(std::string control_id, ActionBinding binding);

}  // namespace mavo_actions
