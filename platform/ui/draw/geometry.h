#pragma once
// Logical-pixel geometry shared by the scene, the painters and the widgets.

#include <algorithm>
#include <cmath>

namespace mavo_ui {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

// Edges in logical pixels. Containment is half-open (x0 <= x < x1), and the all-zero rectangle
// stands for "not laid out yet".
struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    static constexpr Rect from_origin_size(Point origin, Size size) {
        return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
    }
    static constexpr Rect from_xywh(double x, double y, double w, double h) { return {x, y, x + w, y + h}; }

    constexpr double width() const { return x1 - x0; }
    constexpr double height() const { return y1 - y0; }
    constexpr Size size() const { return {width(), height()}; }
    constexpr Point origin() const { return {x0, y0}; }
    constexpr Point center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    constexpr bool is_zero() const { return x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0; }
    constexpr bool is_empty() const { return !(x1 > x0 && y1 > y0); }
    constexpr double area() const { return is_empty() ? 0.0 : width() * height(); }

    constexpr bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }

    // Edges swapped where they were given the wrong way round.
    Rect normalized() const { return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}; }

    // The overlap, never turned inside out: disjoint rectangles give an empty one.
    Rect intersect(const Rect& o) const {
        Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        r.x1 = std::max(r.x1, r.x0);
        r.y1 = std::max(r.y1, r.y0);
        return r;
    }
    bool overlaps(const Rect& o) const { return intersect(o).area() > 0; }

    Rect united(const Rect& o) const {
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    constexpr Rect inset(double d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
    constexpr Rect translated(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// A 2D affine map, laid out like Cairo's matrix: x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0.
struct Affine {
    double xx = 1;
    double yx = 0;
    double xy = 0;
    double yy = 1;
    double x0 = 0;
    double y0 = 0;

    static constexpr Affine identity() { return {}; }
    static constexpr Affine translate(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static constexpr Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }
    static constexpr Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

    // this ∘ inner: inner is applied first.
    constexpr Affine operator*(const Affine& inner) const {
        return {
            xx * inner.xx + xy * inner.yx, yx * inner.xx + yy * inner.yx,      xx * inner.xy + xy * inner.yy,
            yx * inner.xy + yy * inner.yy, xx * inner.x0 + xy * inner.y0 + x0, yx * inner.x0 + yy * inner.y0 + y0,
        };
    }

    // The map followed by a move.
    constexpr Affine then_translate(double dx, double dy) const { return translate(dx, dy) * *this; }
    // A move applied before the map (a child origin in this map's space).
    constexpr Affine pre_translate(double dx, double dy) const { return *this * translate(dx, dy); }
    constexpr Affine pre_scale(double s) const { return *this * scale(s); }

    constexpr Point apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }

    // The axis-aligned box around the mapped rectangle.
    Rect map_bounds(const Rect& r) const {
        const Point a = apply({r.x0, r.y0});
        const Point b = apply({r.x1, r.y0});
        const Point c = apply({r.x0, r.y1});
        const Point d = apply({r.x1, r.y1});
        return {std::min({a.x, b.x, c.x, d.x}), std::min({a.y, b.y, c.y, d.y}), std::max({a.x, b.x, c.x, d.x}),
                std::max({a.y, b.y, c.y, d.y})};
    }

    // How much a length grows under the map at most (for stroke widths in bounding boxes).
    double max_scale() const { return std::max(std::hypot(xx, yx), std::hypot(xy, yy)); }

    friend bool operator==(const Affine&, const Affine&) = default;
};

}  // namespace mavo_ui
