/*
 * Paints a switch from its state in three layers: a pill track in accent or the off colour, then a
 * round knob at the end that matches the state, then a focus ring over both when focused. Hover
 * tints the track, press stretches the knob, and disabled fades both.
 */
#include "platform/ui/draw/toggle.h"

#include <algorithm>

#include "platform/ui/draw/chrome.h"
#include "platform/ui/draw/scene.h"

namespace mavo_ui {

namespace {

constexpr double k_knob_inset = 3;
constexpr double k_pressed_stretch = 4;
constexpr float k_disabled_alpha = 0.45f;
constexpr float k_hover_mix = 0.12f;

}  // namespace

void Toggle::paint(Scene& scene, const Affine& transform, const theme::Theme& theme, const ToggleState& state) {
    const Rect r = state.bounds.normalized();
    if (r.is_empty()) return;
    const double radius = r.height() / 2;

    Color track = state.on ? theme.accent : theme.toggle_track_off;
    Color knob = state.on ? theme.toggle_knob_on : theme.toggle_knob;
    if (state.hovered && !state.disabled) track = color::mix(track, theme.text, k_hover_mix);
    if (state.disabled) {
        track.a *= k_disabled_alpha;
        knob.a *= k_disabled_alpha;
    }
    scene.fill(transform, RoundedRect{r, radius}, track);

    const double knob_radius = std::max(radius - k_knob_inset, 0.0);
    // Example: a 40 × 24 box gives radius 12 and knob radius 9. Pressed, stretch is min(4, 10) =
    // 4, so when off the knob spans x0+3 to x0+25, and when on it spans x1−25 to x1−3.
    const double stretch = state.pressed && !state.disabled ? std::min(k_pressed_stretch, r.width() / 4) : 0.0;
    const double cy = r.y0 + radius;
    // The knob grows toward the middle while pressed.
    const double left = state.on ? r.x1 - radius - stretch : r.x0 + radius;
    const Rect knob_box{left - knob_radius, cy - knob_radius, left + stretch + knob_radius, cy + knob_radius};
    scene.fill(transform, RoundedRect{knob_box, knob_radius}, knob);

    if (state.focused) chrome::paint_focus_ring(scene, transform, r, radius, theme);
}

}  // namespace mavo_ui
