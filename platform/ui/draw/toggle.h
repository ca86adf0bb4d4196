#pragma once
// Painting of the on/off switch: a pill-shaped track with a round knob.

#include "platform/ui/draw/geometry.h"
#include "platform/ui/draw/theme.h"

namespace mavo_ui {

class Scene;

struct ToggleState {
    Rect bounds;
    bool on = false;
    bool hovered = false;
    bool focused = false;
    bool pressed = false;
    bool disabled = false;
};

class Toggle {
public:
    static void paint(Scene& scene, const Affine& transform, const theme::Theme& theme, const ToggleState& state);
};

}  // namespace mavo_ui
