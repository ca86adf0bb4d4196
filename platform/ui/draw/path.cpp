/*
 * Records outline commands as PathElement entries and tracks the current point, so quad_to can
 * build the equivalent cubic from where the path stands. Builders return the path so calls chain.
 * polygon and polyline make paths from point lists. bounds() takes a box over every stored point,
 * so it can be larger than the drawn outline.
 */
#include "platform/ui/draw/path.h"

#include <limits>

namespace mavo_ui {

using Verb = PathElement::Verb;

Path& Path::move_to(Point p) {
    elements_.push_back({Verb::MoveTo, {p, {}, {}}});
    current_ = p;
    return *this;
}

Path& Path::line_to(Point p) {
    elements_.push_back({Verb::LineTo, {p, {}, {}}});
    current_ = p;
    return *this;
}

Path& Path::quad_to(Point control, Point end) {
    // The cubic with the same curve: controls two thirds of the way to the quadratic's control.
    const Point c1{current_.x + 2.0 / 3.0 * (control.x - current_.x),
                   current_.y + 2.0 / 3.0 * (control.y - current_.y)};
    // The same rule from the other end: the second control lies two thirds of the way from the end
    // point to the quadratic's control.
    const Point c2{end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y)};
    return cubic_to(c1, c2, end);
}

Path& Path::cubic_to(Point c1, Point c2, Point end) {
    elements_.push_back({Verb::CubicTo, {c1, c2, end}});
    current_ = end;
    return *this;
}

Path& Path::arc(Point center, double radius, double start_angle, double end_angle, bool counter_clockwise) {
    elements_.push_back({Verb::Arc, {center, {radius, start_angle}, {end_angle, counter_clockwise ? 1.0 : 0.0}}});
    // The current point becomes the arc's end point, so a following quad_to converts from there.
    current_ = {center.x + radius * std::cos(end_angle), center.y + radius * std::sin(end_angle)};
    return *this;
}

Path& Path::close() {
    elements_.push_back({Verb::Close, {}});
    return *this;
}

Path Path::polygon(std::initializer_list<Point> points) {
    Path p = polyline(points);
    // An empty list gives an empty path with no Close element.
    if (!p.empty()) p.close();
    return p;
}

Path Path::polyline(std::initializer_list<Point> points) {
    Path p;
    bool first = true;
    for (Point pt : points) {
        if (first)
            p.move_to(pt);
        else
            p.line_to(pt);
        first = false;
    }
    return p;
}

Rect Path::bounds() const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Starts inverted so the first point sets every edge. With no points (or only Close elements),
    // x0 > x1 remains and an empty Rect is returned.
    Rect r{inf, inf, -inf, -inf};
    auto add = [&r](Point p) {
        r.x0 = std::min(r.x0, p.x);
        r.y0 = std::min(r.y0, p.y);
        r.x1 = std::max(r.x1, p.x);
        r.y1 = std::max(r.y1, p.y);
    };
    for (const PathElement& e : elements_) {
        switch (e.verb) {
            case Verb::MoveTo:
            case Verb::LineTo:
                add(e.p[0]);
                break;
            case Verb::CubicTo:
                // Control points are included, so the box can be larger than the curve itself.
                add(e.p[0]), add(e.p[1]), add(e.p[2]);
                break;
            case Verb::Arc: {
                // The whole circle is counted whatever part the arc sweeps: centre (10, 10) with
                // radius 5 adds (5, 5) and (15, 15).
                const double rad = e.p[1].x;
                add({e.p[0].x - rad, e.p[0].y - rad});
                add({e.p[0].x + rad, e.p[0].y + rad});
                break;
            }
            case Verb::Close:
                break;
        }
    }
    if (r.x0 > r.x1) return {};
    return r;
}

}  // namespace mavo_ui
