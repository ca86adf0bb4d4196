/*
 * Tests of the raster path, which takes a Scene of recorded fills, strokes, clip layers, images
 * and gradients and turns it into pixels. A scene is painted either through an OffscreenFrame
 * (draw, render, repaint) or by raster::repaint onto a cairo context. Pixels are then read back
 * and compared with near, within 2.5/255 per channel unless a test widens it. Many tests also
 * check raster::Stats, where drawn and culled count the items, or whole clip layers, that reached
 * the target or were skipped. Other tests cover how Image validates and premultiplies its pixel
 * buffers, and how write_png reports failure.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/ui/draw/cairo_handle.h"
#include "platform/ui/draw/image_paint.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/draw/raster.h"
#include "platform/ui/draw/scene.h"
#include "pixels.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace mavo_ui;
using ui_draw_test::near;

// Two clearly different colours, so a read-back pixel shows which item painted it.
const Color k_red = Color::rgb8(220, 20, 40);
const Color k_blue = Color::rgb8(20, 60, 220);

// The corner arcs have radius 16, so the straight left edge runs from y 26 to 34, and y 30 lies on
// it. Pixel (11,11) has its centre at (11.5,11.5), which is 20.5 from the corner arc's centre at
// (26,26), beyond the radius.
TEST(Raster, FilledRoundedRectCoversItsMiddleButNotItsCutCorners) {
    OffscreenFrame frame(100, 60);
    frame.draw([](Scene& s) { s.fill(Affine::identity(), RoundedRect{{10, 10, 90, 50}, 16}, k_red); });
    EXPECT_TRUE(near(frame.pixel(50, 30), k_red));
    EXPECT_TRUE(near(frame.pixel(12, 30), k_red));  // straight left edge
    EXPECT_EQ(frame.pixel(11, 11).a, 0.0f);         // outside the corner arc
    EXPECT_EQ(frame.pixel(5, 5).a, 0.0f);
}

// Each clip shape gets one point inside it and one outside it but inside its bounding box. For the
// circle, pixel (23,23) has its centre 23.3 from (40,40), past the radius of 20. For the rounded
// rectangle, (21,21) lies 26.2 from its corner centre (40,40).
TEST(Raster, ClipLayersHideWhatLiesOutsideTheirShape) {
    struct Case {
        const char* name;
        void (*push)(Scene&);
        Point inside, outside;
    };
    const Case cases[] = {
        {"rectangle",
         [](Scene& s) {
             s.push_clip(Affine::identity(), Rect{20, 20, 60, 60});
         },
         {30, 30},
         {70, 30}},
        {"rounded",
         [](Scene& s) {
             s.push_clip(Affine::identity(), RoundedRect{{20, 20, 60, 60}, 20});
         },
         {40, 40},
         {21, 21}},
        {"circle",
         [](Scene& s) {
             s.push_clip(Affine::identity(), Circle{{40, 40}, 20});
         },
         {40, 40},
         {23, 23}},
    };
    for (const Case& c : cases) {
        OffscreenFrame frame(100, 100);
        frame.draw([&](Scene& s) {
            c.push(s);
            // The blue fill covers the whole frame, so only the clip limits it. The red square at
            // 90..100 lies outside all three clips, so red there proves pop_clip restored
            // unclipped drawing.
            s.fill_rect(Affine::identity(), {0, 0, 100, 100}, k_blue);
            s.pop_clip();
            // After the pop nothing is clipped any more.
            s.fill_rect(Affine::identity(), {90, 90, 100, 100}, k_red);
        });
        // int() truncates each point to a pixel index; every point here is a whole number.
        EXPECT_TRUE(near(frame.pixel(int(c.inside.x), int(c.inside.y)), k_blue)) << c.name;
        EXPECT_EQ(frame.pixel(int(c.outside.x), int(c.outside.y)).a, 0.0f) << c.name;
        EXPECT_TRUE(near(frame.pixel(95, 95), k_red)) << c.name;
    }
}

TEST(Raster, NestedClipsIntersectAndTransformsApplyToTheClipShape) {
    OffscreenFrame frame(100, 100);
    frame.draw([](Scene& s) {
        const Affine moved = Affine::translate(50, 0);
        // The translation moves this clip to x 50..90. Intersected with the inner clip (x 0..70, y
        // 0..50), it leaves x 50..70, y 0..50. Each of the three empty probes falls outside one
        // side of that.
        s.push_clip(moved, Rect{0, 0, 40, 100});  // x 50..90
        s.push_clip(Affine::identity(), Rect{0, 0, 70, 50});
        s.fill_rect(Affine::identity(), {0, 0, 100, 100}, k_red);
        s.pop_clip();
        s.pop_clip();
    });
    EXPECT_TRUE(near(frame.pixel(60, 20), k_red));
    EXPECT_EQ(frame.pixel(40, 20).a, 0.0f);  // outside the moved clip
    EXPECT_EQ(frame.pixel(80, 20).a, 0.0f);  // outside the inner clip
    EXPECT_EQ(frame.pixel(60, 70).a, 0.0f);
}

TEST(Raster, LayerAlphaFadesItsContent) {
    OffscreenFrame frame(20, 20);
    frame.draw([](Scene& s) {
        s.push_clip(Affine::identity(), Rect{0, 0, 20, 20}, 0.5f);
        s.fill_rect(Affine::identity(), {0, 0, 20, 20}, Color::white());
        s.fill_rect(Affine::identity(), {0, 0, 20, 20}, Color::white());  // overlapping: still half
        s.pop_clip();
    });
    EXPECT_NEAR(frame.pixel(10, 10).a, 0.5f, 0.01f);
}

// Six items and one layer. Drawn: the rectangle at 10..20 and the one straddling the corner.
// Culled: the rectangle at x 200, the one translated to y −490, the layer whose clip lies at y
// 300..400 (counted once with its fill), and the rectangle that only touches x 100.
TEST(Raster, CullsItemsAndWholeLayersOutsideTheView) {
    Scene s;
    s.fill_rect(Affine::identity(), {10, 10, 20, 20}, k_red);          // visible
    s.fill_rect(Affine::identity(), {200, 10, 220, 20}, k_red);        // right of the view
    s.fill_rect(Affine::translate(0, -500), {10, 10, 20, 20}, k_red);  // moved above it
    s.push_clip(Affine::identity(), Rect{0, 300, 100, 400});           // a hidden layer ...
    s.fill_rect(Affine::identity(), {0, 0, 100, 100}, k_blue);         // ... hides its content
    s.pop_clip();
    s.fill_rect(Affine::identity(), {95, 95, 105, 105}, k_blue);  // straddles the corner
    s.fill_rect(Affine::identity(), {100, 0, 110, 10}, k_blue);   // only touches the edge

    OffscreenFrame frame(100, 100);
    const raster::Stats stats = frame.render(s);
    EXPECT_EQ(stats.drawn, 2u);
    EXPECT_EQ(stats.culled, 4u);             // a hidden layer counts once
    EXPECT_EQ(frame.pixel(50, 50).a, 0.0f);  // the hidden layer's fill never painted
    EXPECT_TRUE(near(frame.pixel(97, 97), k_blue));
}

// One of two threads repainting the same damage draws only what reaches its part, and draws
// that as a whole repaint would (a gradient across the edge keeps its colours).
TEST(Raster, ABandDrawsOnlyWhatReachesItsPart) {
    Scene s;
    s.fill_rect(Affine::identity(), {10, 10, 90, 30}, k_red);   // above the part
    s.fill_rect(Affine::identity(), {10, 60, 90, 90}, k_blue);  // inside it
    s.push_clip(Affine::identity(), Rect{0, 0, 100, 45});       // a layer above it ...
    s.fill_rect(Affine::identity(), {0, 0, 100, 100}, k_blue);  // ... with what it holds
    s.pop_clip();
    s.fill_rect(Affine::identity(), {0, 40, 100, 60},  // across its edge
                gradient_with_stops({0, 40}, {0, 60}, Color::rgb8(255, 0, 0), Color::rgb8(0, 0, 255)));
    const Rect damage{0, 0, 100, 100};
    // The lower band takes y ≥ 50 at any x; its second field stays null in this test.
    const raster::Band lower{{-1e9, 50, 1e9, 1e9}, nullptr};

    // A full repaint without a band is the reference. RGB24 has no alpha, so the pixel bytes can
    // be compared directly.
    const CairoSurface whole(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100));
    (void)raster::repaint(s, CairoContext(cairo_create(whole.get())).get(), 1.0, std::span(&damage, 1), Color::black());
    const CairoSurface band(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100));
    const CairoContext cr(cairo_create(band.get()));
    // The cairo clip confines painting to the lower half, matching the band's area.
    cairo_rectangle(cr.get(), 0, 50, 100, 50);
    cairo_clip(cr.get());
    // Drawn are the blue rectangle and the gradient that crosses y 50. Culled are the red
    // rectangle above and the layer clipped to y 0..45.
    const raster::Stats stats = raster::repaint(s, cr.get(), 1.0, std::span(&damage, 1), Color::black(), &lower);
    EXPECT_EQ(stats.drawn, 2u);
    EXPECT_EQ(stats.culled, 2u);  // the layer counts once
    // The image data must be flushed before it is read through cairo_image_surface_get_data.
    cairo_surface_flush(whole.get());
    cairo_surface_flush(band.get());
    const int stride = cairo_image_surface_get_stride(whole.get());
    // Compares rows 50..99 byte for byte: 50 rows of stride bytes each, starting 50 rows in.
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(whole.get()) + 50 * stride,
                          cairo_image_surface_get_data(band.get()) + 50 * stride, size_t(50 * stride)),
              0);
}

TEST(Raster, StrokeWidthCountsTowardTheCullingBox) {
    // The outline lies just outside the view, but a wide stroke reaches into it.
    Scene s;
    // With a width of 8, half of it (4) lies outside the outline. The right side at x −2 therefore
    // reaches x 2 and covers pixel column 0, so the culling box must include the stroke.
    s.stroke(Affine::identity(), RoundedRect{{-10, 10, -2, 30}, 0}, Stroke{8, LineJoin::Round, LineCap::Round, 4},
             k_red);
    OffscreenFrame frame(50, 50);
    EXPECT_EQ(frame.render(s).drawn, 1u);
    EXPECT_TRUE(near(frame.pixel(0, 20), k_red));
}

TEST(Raster, UnbalancedLayersDoNotLeakIntoLaterDrawing) {
    Scene s;
    // Popping with no layer open leaves the scene unchanged, so the push below still opens exactly
    // one layer.
    s.pop_clip();  // nothing open: ignored
    s.push_clip(Affine::identity(), Rect{0, 0, 10, 10});
    s.fill_rect(Affine::identity(), {0, 0, 50, 50}, k_red);
    EXPECT_EQ(s.open_clips(), 1u);
    OffscreenFrame frame(50, 50);
    // The layer is still open, so the fill is cut to 0..10 and (30,30) stays empty.
    frame.render(s);
    EXPECT_EQ(frame.pixel(30, 30).a, 0.0f);

    // The frame's next scene starts unclipped.
    frame.draw([](Scene& next) { next.fill_rect(Affine::identity(), {20, 20, 50, 50}, k_blue); });
    EXPECT_TRUE(near(frame.pixel(30, 30), k_blue));
}

// Pixels are sampled at their centres. Pixel 0 sits at t = 0.5/200 = 0.0025, giving red 254.4 and
// blue 0.6, hence (254,0,1). Pixel 100 sits at t = 0.5025, giving red 126.9 and blue 128.1.
TEST(Raster, LinearGradientRunsBetweenItsStops) {
    OffscreenFrame frame(200, 10);
    frame.draw([](Scene& s) {
        s.fill_rect(Affine::identity(), {0, 0, 200, 10},
                    gradient_with_stops({0, 0}, {200, 0}, Color::rgb8(255, 0, 0), Color::rgb8(0, 0, 255)));
    });
    EXPECT_TRUE(near(frame.pixel(0, 5), Color::rgb8(254, 0, 1), 4.0f / 255));
    EXPECT_TRUE(near(frame.pixel(199, 5), Color::rgb8(1, 0, 254), 4.0f / 255));
    EXPECT_TRUE(near(frame.pixel(100, 5), Color::rgb8(127, 0, 128), 4.0f / 255));
}

// Wherever the shape sits, at whatever scale and however little of it is repainted, each pixel
// shows the colour of its own place along the gradient.
TEST(Raster, LinearGradientKeepsItsPlaceWhereverItIsDrawn) {
    const Color red = Color::rgb8(255, 0, 0), blue = Color::rgb8(0, 0, 255);
    const Rect box{0, 0, 200, 40};  // red at x 0 of its own space, blue at x 200
    struct Case {
        const char* name;
        double scale;
        Affine transform;
        std::optional<Rect> repainted;
    };
    // The same gradient-filled shape under a fractional translation, at device scale 2, and with
    // only a rectangle of the frame repainted.
    const Case cases[] = {
        {"at the origin", 1.0, Affine::identity(), std::nullopt},
        {"moved by a fraction", 1.0, Affine::translate(37.5, 11.25), std::nullopt},
        {"at twice the scale", 2.0, Affine::translate(13, 5), std::nullopt},
        {"only a part repainted", 2.0, Affine::translate(13, 5), Rect{100, 10, 170, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OffscreenFrame frame(260, 60, c.scale);
        Scene scene;
        scene.fill(c.transform, RoundedRect{box, 8}, gradient_with_stops({0, 0}, {200, 0}, red, blue));
        if (c.repainted)
            frame.repaint(scene, std::span(&*c.repainted, 1), Color::transparent());
        else
            frame.render(scene);
        int checked = 0;
        // Samples x from 12 to 188 in the shape's own space. Each is mapped through the transform,
        // then scaled to a device pixel. For example, x 100 gives t = 0.5 and the expected colour
        // (128,0,128) after rounding.
        for (double x = 12; x <= 188; x += 11) {
            const Point at = c.transform.apply({x, 20});
            // Only points inside the repainted rectangle are compared.
            if (c.repainted && !c.repainted->contains(at)) continue;
            const auto t = float(x / 200);
            SCOPED_TRACE(x);
            EXPECT_TRUE(near(frame.pixel(int(at.x * c.scale), int(at.y * c.scale)),
                             Color::rgb8(uint8_t(255 * (1 - t) + 0.5f), 0, uint8_t(255 * t + 0.5f)), 5.0f / 255));
            ++checked;
        }
        // Guards against a case passing with no samples checked. In the partial case, shape x
        // 87..157 maps into the repainted 100..170, so samples from x 89 upward are checked.
        ASSERT_GT(checked, 0);
    }
}

// 50 × 40 at scale 2 gives 100 × 80 pixels. The rectangle 10..20 covers device pixels 20..39, so
// 21 and 39 are red and 41 is empty.
TEST(Raster, DeviceScaleMultipliesPixelsNotPositions) {
    OffscreenFrame frame(50, 40, 2.0);
    EXPECT_EQ(frame.pixel_width(), 100);
    EXPECT_EQ(frame.pixel_height(), 80);
    frame.draw([](Scene& s) { s.fill_rect(Affine::identity(), {10, 10, 20, 20}, k_red); });
    EXPECT_TRUE(near(frame.pixel(21, 21), k_red));
    EXPECT_TRUE(near(frame.pixel(39, 39), k_red));
    EXPECT_EQ(frame.pixel(41, 41).a, 0.0f);
}

// Sixteen bytes: two rows of two RGBA pixels.
Image checker_2x2() {
    // Top row red, blue; bottom row green, white (straight RGBA).
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
    return Image::from_rgba(2, 2, rgba).value();
}

TEST(Raster, ImagesFollowTheirTransform) {
    OffscreenFrame frame(40, 40);
    frame.draw([](Scene& s) {
        // The composed transform puts the 2 × 2 image on 10..30, with each source pixel 10 × 10.
        // Red therefore covers x 10..20, blue x 20..30, and green and white the lower row.
        s.draw_image(Affine::translate(10, 10) * Affine::scale(10), checker_2x2(), ImageQuality::Fast);
    });
    EXPECT_TRUE(near(frame.pixel(14, 14), Color::rgb8(255, 0, 0)));
    EXPECT_TRUE(near(frame.pixel(25, 14), Color::rgb8(0, 0, 255)));
    EXPECT_TRUE(near(frame.pixel(14, 25), Color::rgb8(0, 255, 0)));
    EXPECT_TRUE(near(frame.pixel(25, 25), Color::white()));
    EXPECT_EQ(frame.pixel(5, 5).a, 0.0f);
    EXPECT_EQ(frame.pixel(32, 32).a, 0.0f);
}

TEST(Raster, OpaqueFormatIgnoresTheFourthByte) {
    // Bgrx8 bytes run blue, green, red, unused. If the zero fourth byte were read as alpha, the
    // pixel would be empty.
    std::vector<uint8_t> bgrx = {0, 0, 255, 0};  // red with a zero "alpha" byte
    const Image img = Image::from_pixels(1, 1, 4, PixelFormat::Bgrx8, bgrx).value();
    OffscreenFrame frame(4, 4);
    frame.draw([&](Scene& s) { s.draw_image(Affine::scale(4), img, ImageQuality::Fast); });
    EXPECT_TRUE(near(frame.pixel(2, 2), Color::rgb8(255, 0, 0)));
}

TEST(Raster, ImageCoverFillsTheBoxCentredAndRounded) {
    // A 4x2 picture (left half red, right half blue) into a 20x20 box: scaled by 10, it overflows
    // sideways by 10 px on each side, and the middle shows the seam.
    std::vector<uint8_t> rgba;
    // Row-major RGBA: columns 0 and 1 are red, columns 2 and 3 are blue.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool left = x < 2;
            rgba.insert(rgba.end(), {uint8_t(left ? 255 : 0), 0, uint8_t(left ? 0 : 255), 255});
        }
    const Image img = Image::from_rgba(4, 2, rgba).value();
    OffscreenFrame frame(40, 40);
    // The height decides the scale: 20 / 2 = 10. The 40-wide result is centred on x 0..40, so the
    // seam falls at x 20 and the clip to the box (corner radius 6) cuts the sides.
    frame.draw([&](Scene& s) { paint_image_cover(s, Affine::identity(), img, {10, 10, 30, 30}, 6); });
    EXPECT_TRUE(near(frame.pixel(12, 20), Color::rgb8(255, 0, 0)));
    EXPECT_TRUE(near(frame.pixel(27, 20), Color::rgb8(0, 0, 255)));
    EXPECT_EQ(frame.pixel(5, 20).a, 0.0f);   // the overflow is cut off
    EXPECT_EQ(frame.pixel(10, 10).a, 0.0f);  // rounded corner
}

TEST(Raster, ImagesShareTheirPixelsAcrossScenes) {
    const Image img = checker_2x2();
    Scene a, b;
    a.draw_image(Affine::identity(), img);
    b.draw_image(Affine::identity(), img);
    // Equal pixels() results for the original and each scene's copy show all three refer to the
    // same buffer.
    EXPECT_EQ(a.images()[0].pixels(), img.pixels());
    EXPECT_EQ(b.images()[0].pixels(), img.pixels());
}

TEST(Raster, WritesAReadablePngOrReportsWhyNot) {
    reko::test_support::TempDir dir;
    Scene s;
    s.fill(Affine::identity(), Circle{{16, 16}, 10}, k_red);
    const std::string path = (dir.path() / "circle.png").string();
    // Logical 32 × 24 at scale 2 should produce a 64 × 48 file, read back below.
    ASSERT_TRUE(raster::write_png(s, 32, 24, 2.0, path));

    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 64);
    EXPECT_EQ(cairo_image_surface_get_height(png), 48);
    cairo_surface_destroy(png);

    // The directory "missing" does not exist, so writing fails. The error text must mention the
    // path.
    const auto failed = raster::write_png(s, 8, 8, 1.0, (dir.path() / "missing" / "x.png").string());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("missing"), std::string::npos);
}

TEST(Image, RefusesBuffersThatDoNotMatchTheirSize) {
    struct Case {
        const char* name;
        uint32_t width, height, stride;
        size_t bytes;
    };
    // Each case breaks one rule. Width 0. Stride 12 below 4 × 4 bytes. Stride 18 not a multiple of
    // 4. 63 bytes where 4 rows × 16 are needed. A side beyond k_max_side.
    const Case cases[] = {
        {"no pixels", 0, 4, 16, 64},
        {"stride below the width", 4, 4, 12, 64},
        {"stride not word aligned", 4, 4, 18, 72},
        {"buffer too short", 4, 4, 16, 63},
        {"too wide", Image::k_max_side + 1, 1, (Image::k_max_side + 1) * 4, (Image::k_max_side + 1) * 4},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Image::from_pixels(c.width, c.height, c.stride, PixelFormat::Bgra8Premultiplied,
                                        std::vector<uint8_t>(c.bytes)))
            << c.name;
    // Stride 20 with 80 bytes (4 rows × 20) is accepted, so padding past the row width is allowed.
    EXPECT_TRUE(Image::from_pixels(4, 4, 20, PixelFormat::Bgra8Premultiplied, std::vector<uint8_t>(80)));
    // 2 × 2 RGBA needs 16 bytes; 15 is refused.
    EXPECT_FALSE(Image::from_rgba(2, 2, std::vector<uint8_t>(15)));
}

TEST(Image, RgbaIsPremultipliedIntoBgra) {
    // Premultiplying by alpha 128 gives green 128 × 128 / 255 ≈ 64 and red 255 × 128 / 255 = 128.
    // The channels are stored blue, green, red, alpha.
    const uint8_t rgba[] = {255, 128, 0, 128};
    const Image img = Image::from_rgba(1, 1, rgba).value();
    EXPECT_EQ(img.pixels()[0], 0);    // blue
    EXPECT_EQ(img.pixels()[1], 64);   // green 128 at half coverage
    EXPECT_EQ(img.pixels()[2], 128);  // red
    EXPECT_EQ(img.pixels()[3], 128);
}

}  // namespace

namespace {

using namespace mavo_ui;

TEST(Raster, AnItemFlattenedOntoALineDoesNotStopTheFrame) {
    const Color green = Color::rgb8(0, 200, 0);
    Scene s;
    // Each of these maps the plane onto a line (or nowhere) yet keeps a box with an area.
    const Affine onto_diagonal{1, 1, 1, 1, 0, 0};
    s.fill_rect(onto_diagonal, {0, 0, 10, 10}, green);
    s.stroke(onto_diagonal, Circle{{5, 5}, 3}, Stroke{2}, green);
    s.push_clip(onto_diagonal, Rect{0, 0, 10, 10});
    s.fill_rect(Affine::identity(), {0, 0, 10, 10}, green);
    s.pop_clip();
    s.fill_rect(Affine::identity(), {20, 20, 30, 30}, green);
    OffscreenFrame frame(40, 40);
    frame.render(s);
    EXPECT_EQ(frame.pixel(5, 5).a, 0.0f);
    EXPECT_TRUE(ui_draw_test::near(frame.pixel(25, 25), green));
}

}  // namespace

namespace {

// An opaque picture, one colour throughout.
Image solid_picture(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
    // Fills each four-byte pixel as blue, green, red, then 0. Bgrx8 ignores the fourth byte, so
    // the picture is opaque.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = 0;
    }
    return Image::from_pixels(width, height, width * 4, PixelFormat::Bgrx8, std::move(pixels)).value();
}

}  // namespace

// A repaint leaves out the background and whatever an opaque item paints over entirely; the
// damaged pixels must still show what a full drawing shows, whatever the window held before.
TEST(Raster, ARepaintUnderAnOpaqueItemShowsWhatAFullDrawingShows) {
    // Each case renders the scene over the background on a full frame as the expected result. A
    // second frame is cleared to green, which no case paints, and only repainted, so any damaged
    // pixel the repaint skips shows up as wrong.
    const Color background = Color::rgb8(30, 30, 36);
    const Color green = Color::rgb8(0, 200, 0);
    struct Case {
        const char* name;
        double scale;
        Rect damage;
        void (*paint)(Scene&);
        // Items left out because a later one covers the damage.
        size_t covered;
    };
    // Culling happens only when an opaque item fully covers the damage. The square clip at 10..80
    // contains the damage, so its blue still hides the red. Translucency, rounded corners, a
    // rounded clip, a half-alpha layer or partial cover each let what lies beneath show.
    const Case cases[] = {
        {"an opaque rectangle over the page",
         1.0,
         {20, 20, 60, 50},
         [](Scene& s) {
             s.fill_rect(Affine::identity(), {0, 0, 100, 80}, k_red);
             s.fill_rect(Affine::identity(), {10, 10, 80, 70}, k_blue);
         },
         1},
        {"a picture over the page",
         1.0,
         {20, 20, 60, 50},
         [](Scene& s) {
             s.fill_rect(Affine::identity(), {0, 0, 100, 80}, k_red);
             s.draw_image(Affine::translate(10, 10), solid_picture(70, 60, 20, 60, 220), ImageQuality::Fast);
         },
         1},
        {"a picture at twice the scale",
         2.0,
         {20, 20, 60, 50},
         [](Scene& s) {
             s.fill_rect(Affine::identity(), {0, 0, 100, 80}, k_red);
             s.draw_image(Affine::translate(10, 10), solid_picture(70, 60, 20, 60, 220), ImageQuality::Fast);
         },
         1},
        {"something drawn over the cover",
         1.0,
         {20, 20, 60, 50},
         [](Scene& s) {
             s.fill_rect(Affine::identity(), {0, 0, 100, 80}, k_red);
             s.fill_rect(Affine::identity(), {10, 10, 80, 70}, k_blue);
             s.fill(Affine::identity(), RoundedRect{{30, 30, 50, 45}, 6}, Color::white().with_alpha(0.5f));
         },
         1},
        {"a translucent rectangle",
         1.0,
         {20, 20, 60, 50},
         [](Scene& s) {
             s.fill_rect(Affine::identity(), {10, 10, 80, 70}, k_blue.with_alpha(0.5f));
         },
         0},
        {"rounded corners inside the damage",
         1.0,
         {5, 5, 60, 50},
         [](Scene& s) {
             s.fill(Affine::identity(), RoundedRect{{5, 5, 80, 70}, 12}, k_blue);
         },
         0},
        {"a rounded clip around the cover",
         1.0,
         {5, 5, 60, 50},
         [](Scene& s) {
             s.push_clip(Affine::identity(), RoundedRect{{5, 5, 80, 70}, 12});
             s.fill_rect(Affine::identity(), {0, 0, 100, 80}, k_blue);
             s.pop_clip();
         },
         0},
        {"a translucent layer around the cover",
         1.0,
         {20, 20, 60, 50},
         [](Scene& s) {
             s.push_clip(Affine::identity(), Rect{0, 0, 100, 80}, 0.5f);
             s.fill_rect(Affine::identity(), {10, 10, 80, 70}, k_blue);
             s.pop_clip();
         },
         0},
        {"a square clip that keeps the damage whole",
         1.0,
         {20, 20, 60, 50},
         [](Scene& s) {
             s.fill_rect(Affine::identity(), {0, 0, 100, 80}, k_red);
             s.push_clip(Affine::identity(), Rect{10, 10, 80, 70});
             s.fill_rect(Affine::identity(), {0, 0, 100, 80}, k_blue);
             s.pop_clip();
         },
         1},
        {"a cover that misses the damage's last device pixel",
         2.0,
         {20.25, 20.25, 60.25, 50.25},
         [](Scene& s) {
             s.fill_rect(Affine::identity(), {20.25, 20.25, 60.25, 50.25}, k_blue);
         },
         0},
        {"a cover of part of the damage",
         1.0,
         {20, 20, 60, 50},
         [](Scene& s) {
             s.fill_rect(Affine::identity(), {10, 10, 40, 70}, k_blue);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.paint(scene);
        OffscreenFrame expected(100, 80, c.scale);
        Scene full;
        full.fill_rect(Affine::identity(), {0, 0, 100, 80}, background);
        expected.render(full);
        expected.render(scene);

        OffscreenFrame repainted(100, 80, c.scale);
        // Green stands for stale window content; the repaint must paint over it.
        repainted.clear(green);
        const raster::Stats stats = repainted.repaint(scene, std::span(&c.damage, 1), background);
        EXPECT_EQ(stats.culled, c.covered);
        // Only the damage's device pixels are compared, since the repaint leaves the rest of the
        // frame green.
        const raster::PixelRect px = raster::device_pixels(c.damage, c.scale);
        int wrong = 0;
        for (int y = px.y; y < px.y + px.height; ++y)
            for (int x = px.x; x < px.x + px.width; ++x)
                if (!near(repainted.pixel(x, y), expected.pixel(x, y))) ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}
