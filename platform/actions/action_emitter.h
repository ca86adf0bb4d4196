#pragma once
// The pending side of a bound control: each activation becomes an invocation in a bounded
// first-in-first-out backlog that the toolkit drains between events.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/actions/action_binding.h"

namespace mavo_actions {

class ActionEmitter {
public:
    static constexpr size_t k_backlog_capacity = 64;

    // Supplies the arguments of each invocation; without one the binding's own arguments are used.
    using ArgumentProvider = std::function<mavo::json::Value()>;

    explicit ActionEmitter(ActionBinding binding);

    const ActionBinding& binding() const { return binding_; }
    void set_argument_provider(ArgumentProvider provider) { provider_ = std::move(provider); }

    bool is_available() const { return available_; }
    // An emitter that becomes unavailable forgets its pending invocations.
    void set_available(bool available);

    // Queues one invocation: true when queued, false when the emitter is unavailable (nothing
    // happens). A full backlog loses its oldest entry rather than refusing the click.
    mavo::Result<bool, ActionError> emit();

    std::optional<ControlInvocation> take();
    size_t pending() const { return backlog_.size(); }

private:
    ActionBinding binding_;
    ArgumentProvider provider_;
    std::deque<ControlInvocation> backlog_;
    bool available_ = true;
};

// Answers whether a bound action can currently run.
class AvailabilityContext {
public:
    virtual ~AvailabilityContext() = default;
    virtual bool is_available(const ActionBinding& binding) const = 0;
};

// Available when the resource trees still offer the bound action and it is not marked unavailable.
class ResourceAvailability : public AvailabilityContext {
public:
    explicit ResourceAvailability(const std::vector<Resource>& roots) : roots_(roots) {}
    bool is_available(const ActionBinding& binding) const override;

private:
    const std::vector<Resource>& roots_;
};

void refresh_emitter_availability(ActionEmitter& emitter, const AvailabilityContext& context);

}  // namespace mavo_actions
