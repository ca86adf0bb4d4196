#pragma once
// SDL's input events in the widgets' vocabulary. SDL reports pointer positions in window
// coordinates (logical pixels); widgets receive device pixels and divide by the scale factor.

#include <optional>
#include <vector>

#include <SDL.h>

#include "platform/ui/launch/frame_loop.h"

namespace mavo_ui::launch {

std::optional<widget::NamedKey> named_key(SDL_Keycode key);
widget::Modifiers modifiers_from(uint16_t sdl_mod);

class InputTranslator {
public:
    // Appends the widget events the SDL event stands for (none for events widgets do not see).
    void translate(const SDL_Event& event, double scale, std::vector<InputEvent>& out);

    // Where the pointer last was, in logical pixels; none once it has left the window.
    std::optional<Point> pointer(double scale) const;

private:
    void move_pointer(Point physical, widget::Modifiers modifiers, std::vector<InputEvent>& out);

    std::optional<Point> pointer_;  // device pixels
};

}  // namespace mavo_ui::launch
