#include "platform/ui/launch/damage.h"

#include <cmath>

namespace mavo_ui::launch {

namespace {

// Edges moved out to the device-pixel grid, so repainting the rectangle leaves no half-covered
// pixel at its edge.
Rect snapped_out(const Rect& r, double scale) {
    return {std::floor(r.x0 * scale) / scale, std::floor(r.y0 * scale) / scale, std::ceil(r.x1 * scale) / scale,
            std::ceil(r.y1 * scale) / scale};
}

bool touches(const Rect& a, const Rect& b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; }

// Merges every pair that touches until none does; each merge can make a new pair touch.
void merge_touching(std::vector<Rect>& rects) {
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                if (touches(rects[i], rects[j])) {
                    rects[i] = rects[i].united(rects[j]);
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                    merged = true;
                    break;
                }
    }
}

}  // namespace

std::vector<Rect> tidy_damage(std::span<const Rect> reported, Rect viewport, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    std::vector<Rect> rects;
    for (const Rect& r : reported) {
        const Rect n = r.normalized();
        if (!std::isfinite(n.x0) || !std::isfinite(n.y0) || !std::isfinite(n.x1) || !std::isfinite(n.y1)) continue;
        const Rect shown = snapped_out(n.inset(-k_damage_margin), scale).intersect(viewport);
        if (shown.is_empty()) continue;
        rects.push_back(shown);
    }
    merge_touching(rects);
    if (rects.size() > k_max_damage_rects) rects = {damage_bounds(rects)};
    return rects;
}

Rect damage_bounds(std::span<const Rect> damage) {
    if (damage.empty()) return {};
    Rect all = damage.front();
    for (const Rect& r : damage.subspan(1)) all = all.united(r);
    return all;
}

}  // namespace mavo_ui::launch
