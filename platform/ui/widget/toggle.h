#pragma once
// The access node of an on/off switch, so every switch is described the same way.

#include <optional>
#include <string_view>

#include "platform/ui/widget/access_node.h"

namespace mavo_ui::widget::toggle {

inline a11y::AccessNode toggle_accessibility(bool on, bool focused, bool focusable,
                                             std::optional<std::string_view> label) {
    a11y::AccessNode node;
    node.role = a11y::role::k_switch;
    node = node.with_optional_name(label.value_or(std::string_view{}));
    node.focusable = focusable;
    node.focused = focused;
    node.toggled = on;
    return node;
}

}  // namespace mavo_ui::widget::toggle
