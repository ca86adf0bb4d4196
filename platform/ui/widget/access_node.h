#pragma once
// What a widget tells assistive technology about itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/draw/geometry.h"

namespace mavo_ui::a11y {

namespace role {
inline constexpr uint8_t k_window = 1;
inline constexpr uint8_t k_text_field = 12;
inline constexpr uint8_t k_search_field = 13;
inline constexpr uint8_t k_button = 17;
inline constexpr uint8_t k_switch = 23;
inline constexpr uint8_t k_image = 31;
}  // namespace role

// Actions assistive technology asks a widget to perform.
namespace action {
inline constexpr uint8_t k_activate = 0;
inline constexpr uint8_t k_focus = 1;
inline constexpr uint8_t k_toggle = 2;
}  // namespace action

struct AccessNode {
    uint8_t role = 0;
    std::optional<std::string> name;
    std::optional<Rect> bounds;
    bool focusable = false;
    bool focused = false;
    std::optional<bool> toggled;
    // Window nodes: a longer description, a busy flag while content loads, and a status line
    // announced when it changes.
    std::optional<std::string> description;
    bool busy = false;
    std::optional<std::string> status;

    // The same node named by the text, or left unnamed when the text is empty.
    AccessNode with_optional_name(std::string_view text) const {
        AccessNode node = *this;
        if (text.empty())
            node.name.reset();
        else
            node.name = std::string(text);
        return node;
    }

    bool operator==(const AccessNode&) const = default;
};

}  // namespace mavo_ui::a11y
