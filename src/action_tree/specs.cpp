#include "actions/specs.h"

#include "action/decode.h"

namespace reko::actions {

mavo_actions::ActionSpec state_setting(mavo_actions::ActionSpec spec) {
    spec.contract_mut().idempotency = 1;
    return spec;
}

void add_operation(mavo_actions::Resource& resource, std::string name, std::string label, const RekoOperation& operation) {
    if (auto spec = operation_action_spec(std::move(name), std::move(label), operation)) resource.with_action(std::move(*spec));
}

}  // namespace reko::actions
