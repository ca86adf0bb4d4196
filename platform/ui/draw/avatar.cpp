/*
 * Draws an initials avatar. color_for_initials hashes the text with FNV-1a to pick a hue between 0
 * and 359, then sets saturation and lightness by theme variant. draw_at fills a centred disc and
 * adds a border in high contrast, then lays the initials out and centres them by their measured
 * size.
 */
#include "platform/ui/draw/avatar.h"

#include <algorithm>

#include "platform/base/fnv.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"

namespace mavo_ui {

Color Avatar::color_for_initials(std::string_view initials, const theme::Theme& theme) {
    const uint32_t hue = mavo::fnv1a_32(initials) % 360;
    switch (theme.variant) {
        case theme::Variant::Light:
            return color::from_hsl(hue, 0.45, 0.46);
        case theme::Variant::HighContrast:
            return color::from_hsl(hue, 0.60, 0.26);
        case theme::Variant::Dark:
            break;
    }
    // Dark, and any variant not listed, uses these values.
    return color::from_hsl(hue, 0.42, 0.40);
}

void Avatar::draw_at(Scene& scene, const Affine& transform, const Rect& bounds, std::string_view initials, Color color,
                     const theme::Theme& theme, TextRenderer& text) {
    const Rect r = bounds.normalized();
    const double diameter = std::min(r.width(), r.height());
    // Empty or inverted bounds draw nothing.
    if (diameter <= 0) return;
    const Point c = r.center();
    scene.fill(transform, Circle{c, diameter / 2}, color);
    if (theme.variant == theme::Variant::HighContrast)
        scene.stroke(transform, Circle{c, diameter / 2 - 0.5}, Stroke{1}, theme.border);
    if (initials.empty()) return;

    TextStyle style;
    // Diameter 40 at a scale factor of 1.25 gives 40 × 0.4 / 1.25 = 12.8.
    style.size = float(diameter * 0.4 / text.scale_factor());
    style.weight = FontWeight::Semibold;
    style.color = color::readable_on(color);
    const auto layout = text.layout(initials, style);
    const TextMetrics& m = layout->metrics();
    scene.draw_text(transform.pre_translate(c.x - m.width / 2, c.y - m.height / 2), layout, style.color);
}

}  // namespace mavo_ui
