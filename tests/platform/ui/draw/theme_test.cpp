/*
 * Checks the colour maths and the built-in themes against known values. Contrast ratio and HSL
 * conversion are tried on fixed colours. Every text colour is checked against each ground it is
 * drawn on in the dark, light and high-contrast themes. Further tests cover focus-ring visibility,
 * the direction of surface edges, and that a text-scale copy keeps the rest of the theme. Each
 * test is driven by a table, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include "platform/ui/draw/chrome.h"
#include "platform/ui/draw/color.h"
#include "platform/ui/draw/theme.h"

namespace {

using namespace mavo_ui;
using theme::Theme;

TEST(Color, ContrastRatioFollowsTheWcagFormula) {
    struct Case {
        Color a, b;
        double ratio;
    };
    // White against black is (1.0 + 0.05) / (0 + 0.05) = 21, the top of the scale. Pure red has
    // luminance about 0.2126, giving 1.05 / 0.2626 ≈ 4.0. The 0.01 tolerance keeps the 4.48 grey
    // just below the 4.5 text level.
    const Case cases[] = {
        {Color::white(), Color::black(), 21.0},
        {Color::black(), Color::white(), 21.0},        // order does not matter
        {Color::hex(0x777777), Color::white(), 4.48},  // the classic just-failing grey
        {Color::hex(0x595959), Color::white(), 7.0},
        {Color::hex(0x336699), Color::hex(0x336699), 1.0},
        {Color::hex(0xff0000), Color::white(), 4.0},
        {Color::white().with_alpha(0.1f), Color::black(), 21.0},  // alpha is not blended in
    };
    for (const Case& c : cases) EXPECT_NEAR(color::contrast_ratio(c.a, c.b), c.ratio, 0.01);
}

TEST(Color, HslConversionHitsTheSectorCorners) {
    struct Case {
        double h, s, l;
        Color rgb;
    };
    // Hue wraps modulo 360, so -120 lands on blue at 240 and 420 on yellow at 60. With zero
    // saturation the hue is ignored, and lightness 0.25 gives 0.25 × 255 ≈ 64 on every channel.
    const Case cases[] = {
        {0, 1, 0.5, Color::rgb8(255, 0, 0)},     {120, 1, 0.5, Color::rgb8(0, 255, 0)},
        {240, 1, 0.5, Color::rgb8(0, 0, 255)},   {-120, 1, 0.5, Color::rgb8(0, 0, 255)},
        {420, 1, 0.5, Color::rgb8(255, 255, 0)}, {200, 0, 0.25, Color::rgb8(64, 64, 64)},
    };
    for (const Case& c : cases) {
        const Color got = color::from_hsl(c.h, c.s, c.l);
        // Channels are compared as stored fractions. 0.003 is under one 8-bit step (1/255 ≈
        // 0.0039), so 64 and 0.25 still match.
        EXPECT_NEAR(got.r, c.rgb.r, 0.003) << c.h;
        EXPECT_NEAR(got.g, c.rgb.g, 0.003) << c.h;
        EXPECT_NEAR(got.b, c.rgb.b, 0.003) << c.h;
    }
}

TEST(Theme, TextReadsOnEveryGroundItIsDrawnOn) {
    struct Variant {
        const char* name;
        Theme theme;
        double minimum;
    };
    // 4.5 and 7.0 are the WCAG text levels for normal and enhanced contrast, and the high-contrast
    // theme must meet the stricter one.
    const Variant variants[] = {
        {"dark", Theme::dark(), 4.5},
        {"light", Theme::light(), 4.5},
        {"high contrast", Theme::high_contrast(), 7.0},
    };
    for (const Variant& v : variants) {
        const Theme& t = v.theme;
        // The panel ground comes from chrome::shell::panel_ground rather than a theme field, so a
        // change there is caught here too. The last row checks the colour readable_on picks
        // against the accent itself.
        const struct {
            const char* pair;
            Color fg, bg;
        } pairs[] = {
            {"text on window", t.text, t.window_background},
            {"text on chrome", t.text, t.chrome_background},
            {"text on card", t.text, t.card_fill},
            {"text on control", t.text, t.control_fill},
            {"text on hover", t.text, t.hover_fill},
            {"text on panel", t.text, chrome::shell::panel_ground(t)},
            {"muted on window", t.muted_text, t.window_background},
            {"muted on chrome", t.muted_text, t.chrome_background},
            {"muted on card", t.muted_text, t.card_fill},
            {"muted on control", t.muted_text, t.control_fill},
            {"muted on hover", t.muted_text, t.hover_fill},
            {"danger on control", t.danger, t.control_fill},
            {"danger on card", t.danger, t.card_fill},
            {"readable on accent", color::readable_on(t.accent), t.accent},
        };
        // The streamed names say which theme and which pair failed, since one loop covers all 42
        // checks (14 pairs in 3 themes).
        for (const auto& p : pairs) EXPECT_GE(color::contrast_ratio(p.fg, p.bg), v.minimum) << v.name << ": " << p.pair;
    }
}

TEST(Theme, FocusRingStandsOutFromTheWindow) {
    // The focus ring is held only to 3.0, below the text levels, and only against the window
    // background.
    for (const Theme& t : {Theme::dark(), Theme::light(), Theme::high_contrast()})
        EXPECT_GE(color::contrast_ratio(t.focus_ring, t.window_background), 3.0);
}

TEST(Surface, EdgeSetsAFillApartInTheRightDirection) {
    struct Case {
        Color fill;
        bool lighter;
    };
    // Dark fills, black included, must get a lighter edge, and light fills, white included, a
    // darker one. The translucent blue checks that a fill with alpha below 1 still yields an
    // opaque edge.
    const Case cases[] = {
        {Color::hex(0x1b1b22), true},
        {Color::hex(0x000000), true},
        {Color::hex(0xffffff), false},
        {Color::hex(0xededf1), false},
        {Color::hex(0x2f5fe0).with_alpha(0.3f), true},
    };
    for (const Case& c : cases) {
        const Color edge = surface::edge_on(c.fill);
        EXPECT_EQ(edge.a, 1.0f);
        if (c.lighter)
            EXPECT_GT(color::relative_luminance(edge), color::relative_luminance(c.fill));
        else
            EXPECT_LT(color::relative_luminance(edge), color::relative_luminance(c.fill));
        // Moving the right way by a hair is not enough: the edge must differ from its fill by a
        // ratio above 1.1.
        EXPECT_GT(color::contrast_ratio(edge, c.fill), 1.1);
    }
}

TEST(Theme, TextScaleCopyChangesOnlyTheScale) {
    const Theme base = Theme::light();
    const Theme large = base.with_text_scale(1.5f);
    EXPECT_EQ(large.text_scale, 1.5f);
    // Only a sample of fields is compared: the variant, one colour and one radius stand for the
    // rest.
    EXPECT_EQ(large.variant, base.variant);
    EXPECT_EQ(large.text, base.text);
    EXPECT_EQ(large.card_radius, base.card_radius);
}

}  // namespace
