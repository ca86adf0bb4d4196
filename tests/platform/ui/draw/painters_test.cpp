/*
 * Checks the small painters by drawing them into an OffscreenFrame and reading pixels back. Icons
 * are judged by the box their ink covers and by summed coverage. Avatars are judged by colour
 * contrast and by where the initials land. Toggles are judged by colours sampled at the knob and
 * the bare track, and by how far a focus ring widens the ink. ink_box and near come from the local
 * pixel helpers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "platform/ui/draw/avatar.h"
#include "platform/ui/draw/icon.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/draw/toggle.h"
#include "pixels.h"

namespace {

using namespace mavo_ui;
using theme::Theme;
using ui_draw_test::ink_box;
using ui_draw_test::near;

// Every glyph the screens ask for, with the ordinal it is addressed by: the ordinals are fixed.
constexpr std::pair<icon::Glyph, uint8_t> k_screen_glyphs[] = {
    {icon::Glyph::Creator, 4},     {icon::Glyph::Devices, 7},   {icon::Glyph::Laptop, 9},
    {icon::Glyph::Key, 11},        {icon::Glyph::Search, 19},   {icon::Glyph::Settings, 26},
    {icon::Glyph::Home, 27},       {icon::Glyph::Back, 38},     {icon::Glyph::Share, 42},
    {icon::Glyph::Verified, 57},   {icon::Glyph::Trending, 58}, {icon::Glyph::Subscriptions, 59},
    {icon::Glyph::History, 60},    {icon::Glyph::Like, 62},     {icon::Glyph::Dislike, 63},
    {icon::Glyph::Queue, 64},      {icon::Glyph::Notice, 67},   {icon::Glyph::Menu, 69},
    {icon::Glyph::Subscribed, 73}, {icon::Glyph::Play, 74},     {icon::Glyph::Clear, 78},
    {icon::Glyph::Skip, 95},
};

TEST(Icon, EveryGlyphTheScreensUseKeepsItsOrdinalAndDrawsInsideItsSquare) {
    for (const auto& [glyph, ordinal] : k_screen_glyphs) {
        // Comparing the enum value itself makes any renumbering of Glyph fail here, before a
        // screen addresses the wrong icon.
        EXPECT_EQ(static_cast<uint8_t>(glyph), ordinal);
        ASSERT_TRUE(icon::has_glyph(glyph)) << int(ordinal);
        // A 48-pixel frame with the glyph in a 32-pixel square at (8,8) leaves an 8-pixel margin
        // on every side, so ink spilling past the square would be caught.
        OffscreenFrame frame(48, 48);
        const icon::Glyph drawn = glyph;  // a lambda cannot capture a structured binding in every compiler
        frame.draw([&](Scene& s) { icon::paint(s, Affine::identity(), drawn, {8, 8}, 32, Color::white()); });
        const auto ink = ink_box(frame, 0.05f);
        ASSERT_TRUE(ink) << int(ordinal);
        EXPECT_GE(ink->x0, 8) << int(ordinal);
        EXPECT_GE(ink->y0, 8) << int(ordinal);
        EXPECT_LE(ink->x1, 40) << int(ordinal);
        EXPECT_LE(ink->y1, 40) << int(ordinal);
        // A glyph uses a fair share of its square; a broken outline would collapse.
        EXPECT_GE(ink->width() * ink->height(), 32.0 * 32.0 * 0.2) << int(ordinal);
    }
}

TEST(Icon, LikeAndDislikeAreMirrorImages) {
    auto ink_of = [](icon::Glyph glyph) {
        OffscreenFrame frame(48, 48);
        frame.draw([&](Scene& s) { icon::paint(s, Affine::identity(), glyph, {0, 0}, 48, Color::white()); });
        return ink_box(frame).value();
    };
    const Rect like = ink_of(icon::Glyph::Like);
    const Rect dislike = ink_of(icon::Glyph::Dislike);
    // Mirroring top to bottom in a 48-pixel frame maps y to 48 - y. Like's top must therefore sit
    // where Dislike's bottom mirrors to, within a pixel, and likewise the other way.
    EXPECT_NEAR(like.y0, 48 - dislike.y1, 1.0);
    EXPECT_NEAR(like.y1, 48 - dislike.y0, 1.0);
}

TEST(Icon, StrokesScaleWithTheIcon) {
    // Twice the size and twice the design stroke: four times the covered area, within rounding.
    auto coverage = [](double size, double stroke) {
        OffscreenFrame frame{int(size), int(size)};
        frame.draw([&](Scene& s) {
            icon::paint(s, Affine::identity(), icon::Glyph::Menu, {0, 0}, size, Color::white(), stroke);
        });
        // Summing alpha over every pixel measures the covered area wherever the strokes fall.
        double sum = 0;
        for (int y = 0; y < frame.pixel_height(); ++y)
            for (int x = 0; x < frame.pixel_width(); ++x) sum += frame.pixel(x, y).a;
        return sum;
    };
    const double small = coverage(24, 1.5);
    // Doubling the size should quadruple the area; the tolerance is 10% of that.
    EXPECT_NEAR(coverage(48, 1.5), small * 4, small * 0.4);
    // Doubling only the stroke at the same size should roughly double the coverage, within 15%.
    EXPECT_NEAR(coverage(24, 3.0), small * 2, small * 0.3);
}

TEST(Icon, UnknownOrdinalsAndEmptySizesDrawNothing) {
    Scene s;
    icon::paint(s, Affine::identity(), icon::Glyph::None, {0, 0}, 24, Color::white());
    // Ordinal 200 names no glyph. Along with None and a zero size, it must add no item to the
    // scene.
    icon::paint(s, Affine::identity(), static_cast<icon::Glyph>(200), {0, 0}, 24, Color::white());
    icon::paint(s, Affine::identity(), icon::Glyph::Home, {0, 0}, 0, Color::white());
    EXPECT_TRUE(s.items().empty());
    EXPECT_FALSE(icon::has_glyph(icon::Glyph::None));
}

TEST(Avatar, ColourDependsOnlyOnTheInitialsAndTheTheme) {
    const Theme dark = Theme::dark();
    EXPECT_EQ(Avatar::color_for_initials("PC", dark), Avatar::color_for_initials("PC", dark));
    EXPECT_NE(Avatar::color_for_initials("PC", dark), Avatar::color_for_initials("MH", dark));
    for (const Theme& t : {Theme::dark(), Theme::light(), Theme::high_contrast()})
        for (std::string_view initials : {"A", "PC", "?", "ÉZ", ""}) {
            const Color c = Avatar::color_for_initials(initials, t);
            EXPECT_EQ(c.a, 1.0f);
            EXPECT_GE(color::contrast_ratio(color::readable_on(c), c), 4.5) << initials;
        }
}

TEST(Avatar, InitialsSitInTheMiddleOfTheDiscAtAnyTextScale) {
    const Theme t = Theme::dark();
    auto initials_ink = [&](float text_scale) {
        TextRenderer text;
        text.set_scale_factor(text_scale);
        // Disc and initials in the same colour family would hide the letters: use a black disc so
        // the white initials are the only bright pixels.
        OffscreenFrame frame(60, 60);
        frame.draw([&](Scene& s) {
            Avatar::draw_at(s, Affine::identity(), {10, 10, 50, 50}, "MW", Color::black(), t, text);
        });
        std::optional<Rect> box;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                if (frame.pixel(x, y).r > 0.5f) {
                    const Rect px{double(x), double(y), double(x + 1), double(y + 1)};
                    // The box grows one pixel square at a time over every pixel whose red is above
                    // half.
                    box = box ? box->united(px) : px;
                }
        return box.value();
    };
    const Rect normal = initials_ink(1.0f);
    // The disc spans 10 to 50, so its centre is (30,30); the vertical check is a little looser.
    EXPECT_NEAR(normal.center().x, 30, 2);
    EXPECT_NEAR(normal.center().y, 30, 2.5);
    EXPECT_GT(normal.width(), 12);
    const Rect large = initials_ink(2.0f);
    // At twice the text scale the initials must keep their size within 1.5 pixels, so the disc,
    // not the text scale, decides how big they are.
    EXPECT_NEAR(large.width(), normal.width(), 1.5);
    EXPECT_NEAR(large.height(), normal.height(), 1.5);
}

TEST(Avatar, EmptyBoundsDrawNothing) {
    TextRenderer text;
    Scene s;
    // The bounds have zero width, since x0 equals x1.
    Avatar::draw_at(s, Affine::identity(), {10, 10, 10, 50}, "AB", Color::black(), Theme::dark(), text);
    EXPECT_TRUE(s.items().empty());
}

TEST(Toggle, KnobSitsRightWhenOnAndLeftWhenOff) {
    const Theme t = Theme::dark();
    const Rect bounds{2, 2, 48, 28};  // 46 x 26
    struct Case {
        bool on;
        Color track;
        Point knob, bare_track;
    };
    const Case cases[] = {
        {true, t.accent, {35, 15}, {12, 15}},
        {false, t.toggle_track_off, {15, 15}, {38, 15}},
    };
    for (const Case& c : cases) {
        OffscreenFrame frame(50, 30);
        frame.draw([&](Scene& s) { Toggle::paint(s, Affine::identity(), t, {bounds, c.on}); });
        EXPECT_TRUE(near(frame.pixel(int(c.knob.x), int(c.knob.y)), c.on ? t.toggle_knob_on : t.toggle_knob)) << c.on;
        EXPECT_TRUE(near(frame.pixel(int(c.bare_track.x), int(c.bare_track.y)), c.track)) << c.on;
    }
}

TEST(Toggle, FocusDrawsARingOutsideTheTrack) {
    const Theme t = Theme::light();
    auto ink = [&](bool focused) {
        OffscreenFrame frame(60, 40);
        // The track spans 7 to 53 across and 7 to 33 down inside a 60 by 40 frame, which leaves
        // room for a ring.
        ToggleState state{{7, 7, 53, 33}};
        state.focused = focused;
        frame.draw([&](Scene& s) { Toggle::paint(s, Affine::identity(), t, state); });
        return ink_box(frame).value();
    };
    const Rect plain = ink(false);
    const Rect focused = ink(true);
    // Unfocused ink starts within half a pixel of the track's left edge, so the ring must add more
    // than 2 pixels on both sides.
    EXPECT_LE(plain.x0, 7.5);
    EXPECT_GE(plain.x0, 6.5);
    EXPECT_LT(focused.x0, plain.x0 - 2);
    EXPECT_GT(focused.x1, plain.x1 + 2);
}

}  // namespace
