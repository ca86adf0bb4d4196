#pragma once
// Input as widgets receive it. The window layer turns its own events into these: keys arrive
// with a named key or the text they type, pointer positions in physical pixels (a widget divides
// them by the scale factor that comes with the event), buttons by index (0 is the primary one).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/ui/draw/geometry.h"
#include "platform/ui/layout/layout_tree.h"

namespace mavo::doc {
class Document;
}

namespace mavo_ui::widget {

enum class NamedKey : uint8_t {
    Enter,
    Space,
    Escape,
    Tab,
    Backspace,
    Delete,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Home,
    End,
    PageUp,
    PageDown,
    BrowserBack,
};

enum class KeyState : uint8_t { Pressed, Released };
enum class ButtonState : uint8_t { Pressed, Released };

struct Modifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

struct KeyEvent {
    // A named key, or the text the key types (one character, or an input method's commit).
    std::variant<NamedKey, std::string> key;
    KeyState state = KeyState::Pressed;
    bool repeat = false;

    bool is_named(NamedKey named) const {
        const auto* k = std::get_if<NamedKey>(&key);
        return k && *k == named;
    }
    const std::string* text() const { return std::get_if<std::string>(&key); }
    bool pressed() const { return state == KeyState::Pressed; }
};

struct PointerMoved {
    Point position;  // physical pixels
};

struct PointerButton {
    uint8_t button = 0;
    ButtonState state = ButtonState::Pressed;

    bool is_primary_press() const { return button == 0 && state == ButtonState::Pressed; }
    bool is_primary_release() const { return button == 0 && state == ButtonState::Released; }
};

// Wheel travel in lines; a negative dy scrolls the content up (towards its end). The wheel
// acts where the pointer last moved.
struct Wheel {
    float dx = 0;
    float dy = 0;
};

using Event = std::variant<KeyEvent, PointerMoved, PointerButton, Wheel>;

// What travels with one event down the tree. Every widget passes the same context on to its
// children, so `consumed` set by one is seen by the next.
struct EventCtx {
    mavo::doc::Document* document = nullptr;
    bool consumed = false;
    double scale_factor = 1.0;
    // The layout node of the widget that acted on the event, when one says so.
    std::optional<layout::NodeId> handled_node;

    // A physical position in logical pixels.
    Point logical(Point physical) const {
        const double s = scale_factor > 0 ? scale_factor : 1.0;
        return {physical.x / s, physical.y / s};
    }
};

}  // namespace mavo_ui::widget
