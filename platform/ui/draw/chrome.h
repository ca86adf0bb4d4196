#pragma once
// Colours and painters of the window's frame pieces, derived from the theme so that every
// variant stays consistent.

#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"
#include "platform/ui/draw/theme.h"

namespace mavo_ui {

class Scene;

namespace surface {

// The edge colour that sets a surface of this fill apart from what lies around it: a little
// lighter than a dark fill, a little darker than a light one. Opaque.
Color edge_on(Color fill);

}  // namespace surface

namespace chrome::shell {

// The line between the top bar or rail and the page.
Color chrome_hairline(const theme::Theme& theme);
// Ground and border of floating panels (dialogs, the action palette).
Color panel_ground(const theme::Theme& theme);
Color panel_border(const theme::Theme& theme);

}  // namespace chrome::shell

namespace chrome {

// A keyboard-focus ring drawn just outside the rectangle.
void paint_focus_ring(Scene& scene, const Affine& transform, const Rect& rect, double radius,
                      const theme::Theme& theme);

}  // namespace chrome

}  // namespace mavo_ui
