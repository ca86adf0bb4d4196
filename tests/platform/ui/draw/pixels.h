#pragma once
// Reading rendered frames back in tests.

#include <cmath>
#include <optional>

#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"
#include "platform/ui/draw/offscreen_frame.h"

namespace ui_draw_test {

// The device-pixel box of every pixel with some coverage, or none for an empty frame.
inline std::optional<mavo_ui::Rect> ink_box(const mavo_ui::OffscreenFrame& frame, float min_alpha = 0.2f) {
    std::optional<mavo_ui::Rect> box;
    for (int y = 0; y < frame.pixel_height(); ++y)
        for (int x = 0; x < frame.pixel_width(); ++x) {
            if (frame.pixel(x, y).a < min_alpha) continue;
            const mavo_ui::Rect px{double(x), double(y), double(x + 1), double(y + 1)};
            box = box ? box->united(px) : px;
        }
    return box;
}

inline bool near(mavo_ui::Color a, mavo_ui::Color b, float tolerance = 2.5f / 255) {
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
           std::fabs(a.b - b.b) <= tolerance && std::fabs(a.a - b.a) <= tolerance;
}

}  // namespace ui_draw_test
