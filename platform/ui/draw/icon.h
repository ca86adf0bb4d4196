#pragma once
// The toolkit's icon set: line glyphs on a 24-unit design square, addressed by 8-bit ordinals and
// drawn at any size. The stroke width is given in design units and scales with the icon.

#include <cstdint>

#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"

namespace mavo_ui {

class Scene;

namespace icon {

// The glyphs in use, by their 8-bit ordinals; the ordinals are what the icon set is addressed by
// and must not change. None (255) draws nothing.
enum class Glyph : uint8_t {
    Creator = 4,
    Devices = 7,
    Laptop = 9,
    Key = 11,
    Search = 19,
    Settings = 26,
    Home = 27,
    Back = 38,
    Close = 40,
    Check = 41,
    Share = 42,
    Download = 43,
    Verified = 57,
    Trending = 58,
    Subscriptions = 59,
    History = 60,
    Like = 62,
    Dislike = 63,
    Queue = 64,
    Notice = 67,
    Menu = 69,
    Bell = 72,
    Subscribed = 73,
    Play = 74,
    Pause = 75,
    Clear = 78,
    Skip = 95,
    None = 255,
};

inline constexpr double k_design_size = 24.0;
inline constexpr double k_default_stroke_width = 1.5;
// Style 3: outlined glyphs with round caps and joins. It is the only style the set is drawn in;
// other values draw the same way.
inline constexpr uint8_t k_style_outline = 3;

// True when the ordinal has a drawing.
bool has_glyph(Glyph glyph);

// Draws the glyph into the square of side `size` whose top-left corner is `origin`. An ordinal
// without a drawing (and None) draws nothing.
void paint(Scene& scene, const Affine& transform, Glyph glyph, Point origin, double size, Color color,
           double stroke_width = k_default_stroke_width, uint8_t style = k_style_outline);

}  // namespace icon

}  // namespace mavo_ui
