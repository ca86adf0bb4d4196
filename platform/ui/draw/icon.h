#pragma once
// The toolkit's icon set: line glyphs on a 24-unit design square, addressed by 8-bit ordinals and
// drawn at any size. The stroke width is given in design units and scales with the icon.

#include <cstdint>

#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"

namespace mavo_ui {

class Scene;

namespace icon {

// Ordinals in use. 255 means "no icon".
enum Glyph : uint8_t {
    k_creator = 4,
    k_devices = 7,
    k_laptop = 9,
    k_key = 11,
    k_search = 19,
    k_settings = 26,
    k_home = 27,
    k_back = 38,
    k_close = 40,
    k_check = 41,
    k_share = 42,
    k_download = 43,
    k_verified = 57,
    k_trending = 58,
    k_subscriptions = 59,
    k_history = 60,
    k_like = 62,
    k_dislike = 63,
    k_queue = 64,
    k_notice = 67,
    k_menu = 69,
    k_bell = 72,
    k_subscribed = 73,
    k_play = 74,
    k_pause = 75,
    k_clear = 78,
    k_skip = 95,
    k_none = 255,
};

inline constexpr double k_design_size = 24.0;
inline constexpr double k_default_stroke_width = 1.5;
// Style 3: outlined glyphs with round caps and joins. It is the only style the set is drawn in;
// other values draw the same way.
inline constexpr uint8_t k_style_outline = 3;

// True when the ordinal has a drawing.
bool has_glyph(uint8_t glyph);

// Draws the glyph into the square of side `size` whose top-left corner is `origin`. An unknown
// ordinal (and 255) draws nothing.
void paint(Scene& scene, const Affine& transform, uint8_t glyph, Point origin, double size, Color color,
           double stroke_width = k_default_stroke_width, uint8_t style = k_style_outline);

}  // namespace icon

}  // namespace mavo_ui
