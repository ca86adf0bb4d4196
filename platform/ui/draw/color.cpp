/*
 * Colour arithmetic on the Color struct: relative_luminance and contrast_ratio build on a
 * per-channel linearisation, from_hsl converts through hue sectors, and readable_on compares
 * white's and black's contrast with a fill.
 */
#include "platform/ui/draw/color.h"

#include <algorithm>
#include <cmath>

namespace mavo_ui::color {

namespace {

double linear_channel(float c) {
    const double v = std::clamp(double(c), 0.0, 1.0);
    // Channels outside 0 to 1 are clamped first; small values take the straight segment, the rest
    // the power curve.
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace

double relative_luminance(Color c) {
    return 0.2126 * linear_channel(c.r) + 0.7152 * linear_channel(c.g) + 0.0722 * linear_channel(c.b);
}

double contrast_ratio(Color a, Color b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // The 0.05 added to both keeps the denominator above zero, so two equal colours give exactly
    // 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color from_hsl(double hue, double saturation, double lightness) {
    double h = std::fmod(hue, 360.0);
    if (h < 0) h += 360.0;
    const double s = std::clamp(saturation, 0.0, 1.0);
    const double l = std::clamp(lightness, 0.0, 1.0);
    const double c = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
    const double hp = h / 60.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    // hp is below 6 here, so the default covers the sixth sector. Example: hue 120, saturation 1,
    // lightness 0.5 gives c = 1, hp = 2, x = 0, so case 2 sets g to 1.
    switch (int(hp)) {
        case 0:
            r = c, g = x;
            break;
        case 1:
            r = x, g = c;
            break;
        case 2:
            g = c, b = x;
            break;
        case 3:
            g = x, b = c;
            break;
        case 4:
            r = x, b = c;
            break;
        default:
            r = c, b = x;
            break;
    }
    // m lifts every channel to the asked lightness; in the example m is 0, giving pure green.
    const double m = l - c / 2.0;
    return {float(r + m), float(g + m), float(b + m), 1.0f};
}

Color readable_on(Color fill) {
    return contrast_ratio(Color::white(), fill) >= contrast_ratio(Color::black(), fill) ? Color::white()
                                                                                        : Color::black();
}

}  // namespace mavo_ui::color
