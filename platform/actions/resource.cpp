/*
 * Builds resource trees by value, and looks up resources by address and actions by name; each
 * lookup is a linear search that returns the first match.
 */
#include "platform/actions/resource.h"

namespace mavo_actions {

Resource::Resource(std::string address, std::string kind, std::string label)
    : address_(std::move(address)), kind_(std::move(kind)), label_(std::move(label)) {}

Resource& Resource::with_child(Resource child) {
    children_.push_back(std::move(child));
    return *this;
}

Resource& Resource::with_action(ActionSpec action) {
    actions_.push_back(std::move(action));
    return *this;
}

// The returned pointer points into actions_, so a later with_action can invalidate it. The result
// is null when no action has the name.
const ActionSpec* Resource::find_action(std::string_view name) const {
    for (const ActionSpec& a : actions_) {
        if (a.name() == name) return &a;
    }
    return nullptr;
}

namespace {

// Searches in pre-order: a resource is checked before its children, and earlier children before
// later ones.
const Resource* find_in(const Resource& r, std::string_view address) {
    if (r.address() == address) return &r;
    for (const Resource& child : r.children()) {
        if (const Resource* found = find_in(child, address)) return found;
    }
    return nullptr;
}

}  // namespace

const Resource* find_resource(const std::vector<Resource>& roots, std::string_view address) {
    for (const Resource& root : roots) {
        if (const Resource* found = find_in(root, address)) return found;
    }
    return nullptr;
}

}  // namespace mavo_actions
