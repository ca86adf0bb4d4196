/*
 * Implements the queue behind a bound control: emit resolves the binding into an invocation and
 * appends it, take hands invocations out oldest first, and refresh_emitter_availability asks an
 * AvailabilityContext whether the binding may run and clears the backlog when it may not.
 */
#include "platform/actions/action_emitter.h"

#include "platform/base/log.h"

namespace mavo_actions {

ActionEmitter::ActionEmitter(ActionBinding binding) : binding_(std::move(binding)) {}

void ActionEmitter::set_available(bool available) {
    available_ = available;
    if (!available_) backlog_.clear();
}

mavo::Result<bool, ActionError> ActionEmitter::emit() {
    if (!available_) return false;
    // When set, the provider is called again on each emit and replaces the bound arguments
    // entirely.
    ActionArgs args(provider_ ? provider_() : mavo::json::Value(binding_.arguments()));
    auto invocation = binding_.invocation(args);
    // A failed resolution queues nothing and leaves the backlog as it was.
    if (!invocation) return mavo::err(invocation.error());
    // With 64 pending, the 65th emit drops the first one and the count stays at 64.
    if (backlog_.size() >= k_backlog_capacity) {
        backlog_.pop_front();
        mavo::log::warn("mavo_actions::emitter", "control invocation backlog full; evicting oldest intent",
                        {mavo::log::field("capacity", k_backlog_capacity)});
    }
    backlog_.push_back(std::move(*invocation));
    return true;
}

std::optional<ControlInvocation> ActionEmitter::take() {
    if (backlog_.empty()) return std::nullopt;
    ControlInvocation front = std::move(backlog_.front());
    backlog_.pop_front();
    return front;
}

bool ResourceAvailability::is_available(const ActionBinding& binding) const {
    const Resource* r = find_resource(roots_, binding.address().resource);
    // A resource missing from the trees counts as unavailable.
    if (r == nullptr) return false;
    const ActionSpec* spec = r->find_action(binding.address().action);
    return spec != nullptr && spec->is_available();
}

void refresh_emitter_availability(ActionEmitter& emitter, const AvailabilityContext& context) {
    emitter.set_available(context.is_available(emitter.binding()));
}

}  // namespace mavo_actions
