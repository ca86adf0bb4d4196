#pragma once
// The look of the window: colours, radii, spacing and the text scale, in three variants.

#include <cstdint>

#include "platform/ui/draw/color.h"

namespace mavo_ui::theme {

enum class Variant : uint8_t { Dark, Light, HighContrast };

struct Theme {
    Variant variant = Variant::Dark;

    // Scales: the text scale multiplies text sizes (1.5 and above switches screens to their
    // large-text forms); the interface scale multiplies fixed chrome sizes such as the rail.
    float text_scale = 1.0f;
    float interface_scale = 1.0f;

    // Grounds, from the back to the front.
    Color window_background;
    Color chrome_background;  // top bar and navigation rail
    Color card_fill;
    Color control_fill;  // fields, chips, outlined buttons, pills
    Color hover_fill;
    Color badge_fill;  // small tiles behind icons

    // Text and marks.
    Color text;
    Color muted_text;
    Color accent;  // selection and primary buttons
    Color accent_hover;
    Color brand_accent;  // brand mark and page-header icons
    Color danger;
    Color live;        // status dot while connected
    Color connecting;  // status dot while connecting
    Color key_mark;    // key icons

    // Lines.
    Color border;
    Color field_border;
    Color focus_ring;

    // The switch.
    Color toggle_track_off;
    Color toggle_knob;
    Color toggle_knob_on;

    // Lengths in logical pixels.
    float card_radius = 12;
    float control_radius = 10;
    float row_radius = 10;
    float gutter = 14;
    float page_padding = 24;
    float cluster_gap = 8;
    float pill_gap = 6;
    float icon_button_size = 40;
    float icon_size = 20;
    float row_text_gap = 3;
    float focus_ring_width = 2;

    static Theme dark();
    static Theme light();
    static Theme high_contrast();

    // The same theme with another text scale (other values unchanged).
    Theme with_text_scale(float scale) const;

    friend bool operator==(const Theme&, const Theme&) = default;
};

}  // namespace mavo_ui::theme
