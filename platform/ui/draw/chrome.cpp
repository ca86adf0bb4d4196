/*
 * Derives shell chrome colours from the theme and paints focus rings. High contrast uses the
 * theme's explicit border colours. Other variants get an opaque edge shaded 12% toward white on
 * dark fills and toward black on light ones.
 */
#include "platform/ui/draw/chrome.h"

#include "platform/ui/draw/scene.h"

namespace mavo_ui {

namespace surface {

Color edge_on(Color fill) {
    // Fills with relative luminance below 0.18 count as dark.
    const bool dark = color::relative_luminance(fill) < 0.18;
    Color edge = dark ? color::mix(fill, Color::white(), 0.12f) : color::mix(fill, Color::black(), 0.12f);
    // Forced opaque, so a translucent fill still yields a solid edge.
    edge.a = 1;
    return edge;
}

}  // namespace surface

namespace chrome::shell {

Color chrome_hairline(const theme::Theme& theme) {
    if (theme.variant == theme::Variant::HighContrast) return theme.border;
    return surface::edge_on(theme.chrome_background);
}

// Light uses the card fill, high contrast the window background, and dark the control fill.
Color panel_ground(const theme::Theme& theme) {
    if (theme.variant == theme::Variant::Light) return theme.card_fill;
    return theme.variant == theme::Variant::HighContrast ? theme.window_background : theme.control_fill;
}

Color panel_border(const theme::Theme& theme) {
    if (theme.variant == theme::Variant::HighContrast) return theme.field_border;
    return surface::edge_on(panel_ground(theme));
}

}  // namespace chrome::shell

namespace chrome {

void paint_focus_ring(Scene& scene, const Affine& transform, const Rect& rect, double radius,
                      const theme::Theme& theme) {
    const double w = theme.focus_ring_width;
    // A gap of one pixel between the control and the ring keeps the ring visible on any fill.
    const double outset = 1 + w / 2;
    Stroke style;
    style.width = w;
    scene.stroke(transform, RoundedRect{rect.normalized().inset(-outset), radius + outset}, style, theme.focus_ring);
}

}  // namespace chrome

}  // namespace mavo_ui
