#pragma once
// Colours as straight (not premultiplied) RGBA in the sRGB space, each channel 0 to 1.

#include <cstdint>

namespace mavo_ui {

struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;

    static constexpr Color rgb8(uint8_t r, uint8_t g, uint8_t b) { return rgba8(r, g, b, 255); }
    static constexpr Color rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    // 0xRRGGBB, opaque.
    static constexpr Color hex(uint32_t rgb) { return rgb8(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color transparent() { return {0, 0, 0, 0}; }

    constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
    constexpr Color with_alpha8(uint8_t alpha) const { return {r, g, b, alpha / 255.0f}; }

    friend bool operator==(const Color&, const Color&) = default;
};

namespace color {

// WCAG relative luminance of the colour's RGB (alpha is not taken into account).
double relative_luminance(Color c);

// WCAG contrast ratio, 1 to 21, of two opaque colours; the order of the arguments does not matter.
double contrast_ratio(Color a, Color b);

// Linear interpolation of every channel; t = 0 gives a, t = 1 gives b.
Color mix(Color a, Color b, float t);

// hue in degrees (any value, wrapped), saturation and lightness 0 to 1; opaque.
Color from_hsl(double hue, double saturation, double lightness);

// Opaque white or black, whichever contrasts more with the fill (white on a tie).
Color readable_on(Color fill);

}  // namespace color

}  // namespace mavo_ui
