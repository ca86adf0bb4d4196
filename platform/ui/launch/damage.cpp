#include "platform/ui/launch/damage.h"

#include <algorithm>
#include <cmath>

namespace mavo_ui::launch {

namespace {

constexpr Rect k_everywhere{-1e7, -1e7, 1e7, 1e7};

// Edges moved out to the device-pixel grid, so repainting the rectangle leaves no half-covered
// pixel at its edge.
Rect snapped_out(const Rect& r, double scale) {
    return {std::floor(r.x0 * scale) / scale, std::floor(r.y0 * scale) / scale, std::ceil(r.x1 * scale) / scale,
            std::ceil(r.y1 * scale) / scale};
}

bool same_path(const Scene& a, const Scene::Item& x, const Scene& b, const Scene::Item& y) {
    if (x.path_count != y.path_count) return false;
    for (uint32_t i = 0; i < x.path_count; ++i) {
        const PathElement& p = a.path_data()[x.path_begin + i];
        const PathElement& q = b.path_data()[y.path_begin + i];
        if (p.verb != q.verb || p.p[0] != q.p[0] || p.p[1] != q.p[1] || p.p[2] != q.p[2]) return false;
    }
    return true;
}

// Whether the two operations paint the same pixels. A clip's index (where its end lies) is left
// out: what it holds is compared item by item.
bool same_item(const Scene& a, const Scene::Item& x, const Scene& b, const Scene::Item& y) {
    if (x.kind != y.kind || x.shape != y.shape || x.gradient != y.gradient || x.join != y.join || x.cap != y.cap ||
        x.quality != y.quality || x.transform != y.transform || x.rect != y.rect || x.radius != y.radius ||
        x.color != y.color || x.end_color != y.end_color || x.gradient_start != y.gradient_start ||
        x.gradient_end != y.gradient_end || x.line_width != y.line_width || x.miter_limit != y.miter_limit ||
        x.alpha != y.alpha || x.bounds != y.bounds)
        return false;
    if (x.shape == Scene::ShapeKind::Path && !same_path(a, x, b, y)) return false;
    switch (x.kind) {
        case Scene::Kind::Image:
            return a.images()[x.index] == b.images()[y.index];
        case Scene::Kind::Text:
            return a.texts()[x.index] == b.texts()[y.index];
        default:
            return true;
    }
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

std::optional<Rect> scene_changes(const Scene& before, const Scene& after) {
    const auto& old_items = before.items();
    const auto& new_items = after.items();
    const size_t shorter = std::min(old_items.size(), new_items.size());
    size_t front = 0;
    while (front < shorter && same_item(before, old_items[front], after, new_items[front])) ++front;
    if (front == old_items.size() && front == new_items.size()) return std::nullopt;
    size_t back = 0;
    while (back < shorter - front &&
           same_item(before, old_items[old_items.size() - 1 - back], after, new_items[new_items.size() - 1 - back]))
        ++back;
    std::optional<Rect> changed;
    const auto add = [&](const Scene::Item& item) {
        // The end of a clip has no box of its own; what it closed is compared item by item.
        if (item.kind == Scene::Kind::PopClip) return;
        changed = changed ? changed->united(item.bounds) : item.bounds;
    };
    for (size_t i = front; i < old_items.size() - back; ++i) add(old_items[i]);
    for (size_t i = front; i < new_items.size() - back; ++i) add(new_items[i]);
    // Only clip ends moved: the layers nest differently, so everything may look different.
    if (!changed) return k_everywhere;
    return changed;
}

}  // namespace mavo_ui::launch
