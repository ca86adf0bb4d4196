/*
 * Turns SDL events into the widget layer's input events, appended to a vector the caller owns.
 * Keys become named keys or, for Ctrl chords, one-character key text, and text input becomes typed
 * text. Mouse motion, buttons and wheel become pointer moves, button presses and line scrolls, and
 * leaving the window becomes a move to a point outside every widget. InputTranslator keeps the
 * last pointer position in device pixels, so a repeated move to the same place is dropped and each
 * button event follows a move to where it happened.
 */
#include "platform/ui/launch/input.h"

#include <string>

#include "platform/base/text.h"

namespace mavo_ui::launch {

namespace {

using widget::ButtonState;
using widget::KeyEvent;
using widget::KeyState;
using widget::NamedKey;

// Outside every widget: containment is half-open from the window's own origin.
constexpr Point k_outside{-1, -1};
// One notch up (y 1) becomes +3 lines, and a precise 1.5 notches becomes 4.5 lines.
constexpr float k_lines_per_notch = 3;

// Left, right and middle map to 0, 1 and 2, and any other button keeps SDL's own number.
uint8_t button_index(uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return uint8_t(sdl_button);
    }
}

// With Alt also held, a key yields no key text here, and its text input is kept.
bool control_only(const widget::Modifiers& m) { return m.ctrl && !m.alt; }

}  // namespace

// Return and keypad Enter both map to Enter. Keys without a named equivalent yield nothing, and
// translate then treats them as text or Ctrl chords.
std::optional<NamedKey> named_key(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return NamedKey::Enter;
        case SDLK_SPACE:
            return NamedKey::Space;
        case SDLK_ESCAPE:
            return NamedKey::Escape;
        case SDLK_TAB:
            return NamedKey::Tab;
        case SDLK_BACKSPACE:
            return NamedKey::Backspace;
        case SDLK_DELETE:
            return NamedKey::Delete;
        case SDLK_LEFT:
            return NamedKey::ArrowLeft;
        case SDLK_RIGHT:
            return NamedKey::ArrowRight;
        case SDLK_UP:
            return NamedKey::ArrowUp;
        case SDLK_DOWN:
            return NamedKey::ArrowDown;
        case SDLK_HOME:
            return NamedKey::Home;
        case SDLK_END:
            return NamedKey::End;
        case SDLK_PAGEUP:
            return NamedKey::PageUp;
        case SDLK_PAGEDOWN:
            return NamedKey::PageDown;
        case SDLK_AC_BACK:
            return NamedKey::BrowserBack;
        default:
            return std::nullopt;
    }
}

// SDL's KMOD masks cover both the left and the right key, so either side sets the flag.
widget::Modifiers modifiers_from(uint16_t sdl_mod) {
    return {(sdl_mod & KMOD_CTRL) != 0, (sdl_mod & KMOD_ALT) != 0, (sdl_mod & KMOD_SHIFT) != 0};
}

// Divides the stored device-pixel position back by the scale, treating a non-positive scale as 1.
// There is none before the first move or after the pointer left the window.
std::optional<Point> InputTranslator::pointer(double scale) const {
    if (!pointer_) return std::nullopt;
    const double s = scale > 0 ? scale : 1.0;
    return Point{pointer_->x / s, pointer_->y / s};
}

// A move to where the pointer already is adds nothing, so a click at the current position carries
// no duplicate move.
void InputTranslator::move_pointer(Point physical, widget::Modifiers modifiers, std::vector<InputEvent>& out) {
    if (pointer_ && *pointer_ == physical) return;
    pointer_ = physical;
    out.push_back({widget::PointerMoved{physical}, modifiers});
}

void InputTranslator::translate(const SDL_Event& event, double scale, std::vector<InputEvent>& out) {
    const double s = scale > 0 ? scale : 1.0;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const auto& k = event.key;
            const widget::Modifiers mods = modifiers_from(k.keysym.mod);
            const KeyState state = event.type == SDL_KEYDOWN ? KeyState::Pressed : KeyState::Released;
            // A named key is reported on press and release. Other keys are reported only on a Ctrl
            // press, and only for printable ASCII above space, so Ctrl+K arrives as the key text
            // of its keycode.
            if (auto named = named_key(k.keysym.sym)) {
                out.push_back({KeyEvent{*named, state, k.repeat != 0}, mods});
            } else if (event.type == SDL_KEYDOWN && control_only(mods) && k.keysym.sym > ' ' && k.keysym.sym < 0x7f) {
                // Control chords type no text, so shortcuts (Ctrl + K) come from the key itself.
                out.push_back({KeyEvent{std::string(1, char(k.keysym.sym)), state, k.repeat != 0}, mods});
            }
            break;
        }
        case SDL_TEXTINPUT: {
            // Text events carry no modifiers of their own, so the current keyboard state is read
            // instead.
            const widget::Modifiers mods = modifiers_from(uint16_t(SDL_GetModState()));
            std::string text = mavo::text::make_valid_utf8(event.text.text);
            // Space arrives as its named key; control chords were taken from the key event.
            if (text.empty() || text == " " || control_only(mods)) break;
            out.push_back({KeyEvent{std::move(text), KeyState::Pressed, false}, mods});
            break;
        }
        case SDL_MOUSEMOTION:
            // The event's coordinates are multiplied by the scale: x 100 at scale 2 is stored as
            // 200 device pixels.
            move_pointer({event.motion.x * s, event.motion.y * s}, modifiers_from(uint16_t(SDL_GetModState())), out);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const widget::Modifiers mods = modifiers_from(uint16_t(SDL_GetModState()));
            // A press lands where SDL says it did, even when no motion came before it.
            move_pointer({event.button.x * s, event.button.y * s}, mods, out);
            const ButtonState state = event.type == SDL_MOUSEBUTTONDOWN ? ButtonState::Pressed : ButtonState::Released;
            out.push_back({widget::PointerButton{button_index(event.button.button), state}, mods});
            break;
        }
        case SDL_MOUSEWHEEL: {
            // The float deltas keep fractional scrolls.
            float x = event.wheel.preciseX;
            float y = event.wheel.preciseY;
            // A flipped wheel reports inverted values, and negating them gives the sign an
            // unflipped wheel would have.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                x = -x;
                y = -y;
            }
            // A zero delta would scroll nothing, so no event is sent for it.
            if (x == 0 && y == 0) break;
            // SDL counts in notches, up and right as positive; widgets take lines and scroll
            // towards the end on negative ones. A notch is three lines, as on other desktops.
            out.push_back({widget::Wheel{-x * k_lines_per_notch, y * k_lines_per_notch},
                           modifiers_from(uint16_t(SDL_GetModState()))});
            break;
        }
        case SDL_WINDOWEVENT:
            // The move to (-1, -1) lets hovered widgets see the pointer outside. Resetting
            // afterwards makes pointer() answer none, and lets the next motion through even if it
            // lands on the old position.
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                // Hover ends when the pointer leaves the window.
                move_pointer(k_outside, modifiers_from(uint16_t(SDL_GetModState())), out);
                pointer_.reset();
            }
            break;
        default:
            break;
    }
}

}  // namespace mavo_ui::launch
