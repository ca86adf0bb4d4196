/*
 * Builds the three stock themes as plain values: each factory starts from a default Theme, so both
 * scales stay 1 and every length keeps its default unless set, and only the variant and colours
 * are filled in. with_text_scale copies a theme and alters its text scale alone, so two themes
 * compare equal with == only when every colour, length and scale match.
 */
#include "platform/ui/draw/theme.h"

namespace mavo_ui::theme {

// The dark and light variants give both knob colours the same value, so on and off differ only by
// the track: accent against toggle_track_off.
Theme Theme::dark() {
    Theme t;
    t.variant = Variant::Dark;
    t.window_background = Color::hex(0x0f0f13);
    t.chrome_background = Color::hex(0x15151b);
    t.card_fill = Color::hex(0x1b1b22);
    t.control_fill = Color::hex(0x23232c);
    t.hover_fill = Color::hex(0x2d2d38);
    t.badge_fill = Color::hex(0x262633);
    t.text = Color::hex(0xf2f2f5);
    t.muted_text = Color::hex(0xa9a9b8);
    t.accent = Color::hex(0x4f7dff);
    t.accent_hover = Color::hex(0x6a91ff);
    t.brand_accent = Color::hex(0xff3358);
    t.danger = Color::hex(0xff6b6b);
    t.live = Color::hex(0x35c46a);
    t.connecting = Color::hex(0xf2a93b);
    t.key_mark = Color::hex(0xe8b64c);
    t.border = Color::hex(0x363644);
    t.field_border = Color::hex(0x3d3d4c);
    t.focus_ring = Color::hex(0x8fb0ff);
    t.toggle_track_off = Color::hex(0x4a4a5a);
    t.toggle_knob = Color::hex(0xffffff);
    t.toggle_knob_on = Color::hex(0xffffff);
    return t;
}

// Here focus_ring reuses the accent's value, and this factory leaves every length at its default.
Theme Theme::light() {
    Theme t;
    t.variant = Variant::Light;
    t.window_background = Color::hex(0xf6f6f8);
    t.chrome_background = Color::hex(0xffffff);
    t.card_fill = Color::hex(0xffffff);
    t.control_fill = Color::hex(0xededf1);
    t.hover_fill = Color::hex(0xe3e3e9);
    t.badge_fill = Color::hex(0xe8e8ef);
    t.text = Color::hex(0x16161c);
    t.muted_text = Color::hex(0x565664);
    t.accent = Color::hex(0x2f5fe0);
    t.accent_hover = Color::hex(0x2551c4);
    t.brand_accent = Color::hex(0xe0123f);
    t.danger = Color::hex(0xc42b2b);
    t.live = Color::hex(0x1f9d4f);
    t.connecting = Color::hex(0xc27a06);
    t.key_mark = Color::hex(0xa86f00);
    t.border = Color::hex(0xd4d4dc);
    t.field_border = Color::hex(0xc9c9d3);
    t.focus_ring = Color::hex(0x2f5fe0);
    t.toggle_track_off = Color::hex(0xb9b9c6);
    t.toggle_knob = Color::hex(0xffffff);
    t.toggle_knob_on = Color::hex(0xffffff);
    return t;
}

// The only factory that changes a length, raising focus_ring_width from 2 to 3, and the only one
// whose on-knob colour differs from the off-knob. Here accent, brand_accent and key_mark share one
// value.
Theme Theme::high_contrast() {
    Theme t;
    t.variant = Variant::HighContrast;
    t.window_background = Color::hex(0x000000);
    t.chrome_background = Color::hex(0x000000);
    t.card_fill = Color::hex(0x0a0a0a);
    t.control_fill = Color::hex(0x141414);
    t.hover_fill = Color::hex(0x262626);
    t.badge_fill = Color::hex(0x1a1a1a);
    t.text = Color::hex(0xffffff);
    t.muted_text = Color::hex(0xd6d6d6);
    t.accent = Color::hex(0xffd60a);
    t.accent_hover = Color::hex(0xffe45c);
    t.brand_accent = Color::hex(0xffd60a);
    t.danger = Color::hex(0xff8080);
    t.live = Color::hex(0x5cff8d);
    t.connecting = Color::hex(0xffb347);
    t.key_mark = Color::hex(0xffd60a);
    t.border = Color::hex(0xb3b3b3);
    t.field_border = Color::hex(0xffffff);
    t.focus_ring = Color::hex(0x00e5ff);
    t.toggle_track_off = Color::hex(0x5c5c5c);
    t.toggle_knob = Color::hex(0xffffff);
    t.toggle_knob_on = Color::hex(0x000000);
    t.focus_ring_width = 3;
    return t;
}

// Copies the whole theme, variant and interface_scale included, and checks no range on the scale.
Theme Theme::with_text_scale(float scale) const {
    Theme t = *this;
    t.text_scale = scale;
    return t;
}

}  // namespace mavo_ui::theme
