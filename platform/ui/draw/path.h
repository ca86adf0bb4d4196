#pragma once
// Vector outlines for icons, polygons and lines. Angles are in radians and grow clockwise on
// screen (y points down), as in Cairo.

#include <cstdint>
#include <vector>

#include "platform/ui/draw/geometry.h"

namespace mavo_ui {

struct PathElement {
    enum class Verb : uint8_t { MoveTo, LineTo, CubicTo, Arc, Close };
    Verb verb = Verb::MoveTo;
    // MoveTo/LineTo: p[0]. CubicTo: controls p[0], p[1], end p[2].
    // Arc: centre p[0], p[1].x radius, p[1].y start angle, p[2].x end angle, p[2].y != 0 when the
    // arc runs counter-clockwise.
    Point p[3];
};

class Path {
public:
    Path& move_to(Point p);
    Path& line_to(Point p);
    Path& quad_to(Point control, Point end);
    Path& cubic_to(Point c1, Point c2, Point end);
    // A circular arc; a straight segment joins it to the current point, as in Cairo.
    Path& arc(Point center, double radius, double start_angle, double end_angle, bool counter_clockwise = false);
    Path& close();

    // A closed outline through the points in order.
    static Path polygon(std::initializer_list<Point> points);
    // An open line through the points in order.
    static Path polyline(std::initializer_list<Point> points);

    const std::vector<PathElement>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    // The box around every point, control point and whole arc circle (never smaller than the ink).
    Rect bounds() const;

private:
    std::vector<PathElement> elements_;
    Point current_{};
};

}  // namespace mavo_ui
