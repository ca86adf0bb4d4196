#pragma once
// The tree of addressed things an application offers to the registry, each with named actions.
// Children and actions keep the order they were appended in: that is the order shown.

#include <string>
#include <string_view>
#include <vector>

#include "platform/actions/action_spec.h"

namespace mavo_actions {

class Resource {
public:
    Resource(std::string address, std::string kind, std::string label);

    Resource& with_child(Resource child);
    Resource& with_action(ActionSpec action);

    const std::string& address() const { return address_; }
    void set_address(std::string address) { address_ = std::move(address); }
    const std::string& kind() const { return kind_; }
    const std::string& label() const { return label_; }
    const std::vector<Resource>& children() const { return children_; }
    const std::vector<ActionSpec>& actions() const { return actions_; }
    std::vector<ActionSpec>& actions_mut() { return actions_; }

    const ActionSpec* find_action(std::string_view name) const;

private:
    std::string address_;
    std::string kind_;
    std::string label_;
    std::vector<Resource> children_;
    std::vector<ActionSpec> actions_;
};

// Depth-first through every tree, roots included; the first resource with the address.
const Resource* find_resource(const std::vector<Resource>& roots, std::string_view address);

}  // namespace mavo_actions
