/*
 * Pins down the drawing geometry's conventions. Rectangles contain their left and top edges but
 * not their right and bottom ones. Intersecting disjoint rectangles gives zero area instead of an
 * inverted rectangle. A product of affine transforms applies the right-hand one first. Path bounds
 * cover control points and arcs.
 */
#include <gtest/gtest.h>

#include "platform/ui/draw/geometry.h"
#include "platform/ui/draw/path.h"

namespace {

using namespace mavo_ui;

TEST(Rect, ContainmentIsHalfOpen) {
    const Rect r{10, 20, 30, 40};
    struct Case {
        Point p;
        bool inside;
    };
    const Case cases[] = {
        {{10, 20}, true}, {{29.999, 39.999}, true}, {{30, 25}, false}, {{15, 40}, false}, {{9.999, 25}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
}

TEST(Rect, IntersectionNeverTurnsInsideOut) {
    const Rect a{0, 0, 10, 10};
    EXPECT_EQ(a.intersect({5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
    const Rect disjoint = a.intersect({20, 30, 40, 50});
    EXPECT_GE(disjoint.x1, disjoint.x0);
    EXPECT_GE(disjoint.y1, disjoint.y0);
    EXPECT_EQ(disjoint.area(), 0.0);
    EXPECT_EQ(a.intersect({10, 0, 20, 10}).area(), 0.0);  // shared edge only
    EXPECT_EQ((Rect{30, 40, 10, 20}).normalized(), (Rect{10, 20, 30, 40}));
}

TEST(Affine, ComposesInnerFirst) {
    const Affine t = Affine::translate(100, 10) * Affine::scale(2);
    // Scaling first turns (3,4) into (6,8), and the translation then gives (106,18).
    EXPECT_EQ(t.apply({3, 4}), (Point{106, 18}));
    // pre_translate shifts before scaling, (1,1) to (6,1) to (12,2); then_translate shifts after
    // it, (2,2) to (7,2).
    EXPECT_EQ(Affine::scale(2).pre_translate(5, 0).apply({1, 1}), (Point{12, 2}));
    EXPECT_EQ(Affine::scale(2).then_translate(5, 0).apply({1, 1}), (Point{7, 2}));
    // The expected bounds, (-20,0) to (0,10), are those of (x,y) going to (-y,x), so the corner
    // (10,20) lands at (-20,10).
    const Rect mapped = Affine{0, 1, -1, 0, 0, 0}.map_bounds({0, 0, 10, 20});  // quarter turn
    EXPECT_EQ(mapped, (Rect{-20, 0, 0, 10}));
}

TEST(Path, BoundsIncludeControlPointsAndWholeArcs) {
    Path p;
    p.move_to({0, 0}).cubic_to({10, -5}, {20, 5}, {30, 0}).arc({50, 0}, 4, 0, 1);
    // The cubic's control points reach y = -5 and 5 though the curve itself stays closer to the
    // axis. The radius-4 arc about (50,0) starts at angle 0 and reaches x = 54.
    EXPECT_EQ(p.bounds(), (Rect{0, -5, 54, 5}));
    EXPECT_EQ(Path().bounds(), Rect{});
    EXPECT_EQ(Path::polygon({{1, 2}, {5, 2}, {3, 8}}).elements().back().verb, PathElement::Verb::Close);
}

}  // namespace
