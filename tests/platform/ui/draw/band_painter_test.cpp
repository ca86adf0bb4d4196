#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/ui/draw/band_painter.h"
#include "platform/ui/draw/cairo_handle.h"
#include "platform/ui/draw/image.h"
#include "platform/ui/draw/path.h"
#include "platform/ui/draw/raster.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"

namespace {

using namespace mavo_ui;

constexpr Color k_background = Color::rgb8(18, 18, 22);

// A picture with something different in every pixel, so that any sampling of it shows.
Image stripes(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 37 + y * 11), uint8_t(y * 53), uint8_t(x * 7 ^ y * 13), 255});
    return Image::from_rgba(width, height, rgba).value();
}

// Shapes, gradients, translucent layers and text, much of it across the middle of a 640 × 480
// window, where the two bands meet, and at fractional positions.
Scene shapes_and_text(TextRenderer& text) {
    Scene s;
    s.fill_rect(Affine::identity(), {0, 0, 640, 60}, Color::rgb8(40, 40, 48));
    for (int i = 0; i < 6; ++i) {
        const double x = 12.5 + i * 104.25, y = 180.5 + (i % 3) * 17.75;
        s.fill(Affine::identity(), RoundedRect{{x, y, x + 96, y + 54}, 10},
               gradient_with_stops({x, y}, {x + 96, y + 54}, Color::rgb8(200, 60, 90), Color::rgb8(30, 120, 220)));
        s.fill(Affine::identity(), Circle{{x + 20, y + 90.5}, 14.3}, Color::white().with_alpha(0.3f));
    }
    s.push_clip(Affine::identity(), RoundedRect{{40.5, 200.25, 600.5, 300.75}, 16}, 0.6f);
    s.fill(Affine::identity(), RoundedRect{{30, 190, 610, 310}, 4}, Color::rgb8(90, 200, 120));
    s.pop_clip();
    TextStyle style;
    style.size = 15;
    const auto paragraph = text.layout(
        "Lines of text run across the place where the two halves of the window meet, some of them cut "
        "through the middle of their letters, Ågÿ ÉÑ qjp, and each must look as it does drawn whole.",
        style, 380);
    for (int i = 0; i < 3; ++i)
        s.draw_text(Affine::translate(30.5 + i * 3.3, 190.25 + i * 21.6), paragraph, Color::rgb8(230, 230, 240));
    return s;
}

// Pictures scaled up and a stroke across the middle.
Scene pictures_and_strokes(TextRenderer&) {
    Scene s;
    s.push_clip(Affine::identity(), RoundedRect{{40.5, 200.25, 600.5, 300.75}, 16}, 0.6f);
    s.draw_image(Affine::translate(41.3, 201.7) * Affine::scale(13.37), stripes(42, 8), ImageQuality::Good);
    s.pop_clip();
    s.draw_image(Affine::translate(300.2, 150.9) * Affine::scale(2.71), stripes(30, 60), ImageQuality::Fast);
    Path path;
    path.move_to({20, 100}).line_to({620, 390}).arc({320, 240}, 90, 0, 4);
    s.stroke(Affine::identity(), path, Stroke{3.5}, Color::rgb8(250, 200, 0).with_alpha(0.8f));
    return s;
}

struct Picture {
    CairoSurface surface;
    int width;
    int height;
};

Picture blank(int width, int height) {
    Picture p{CairoSurface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)), width, height};
    // What the window showed before: the repaint must cover it where damaged and keep it elsewhere.
    const CairoContext cr(cairo_create(p.surface.get()));
    cairo_set_source_rgb(cr.get(), 0, 0.8, 0);
    cairo_paint(cr.get());
    return p;
}

struct Difference {
    int pixels = 0;
    int most = 0;
};

// The pixels of two pictures that differ in some channel, and by how much at most.
Difference compare(const Picture& a, const Picture& b) {
    cairo_surface_flush(a.surface.get());
    cairo_surface_flush(b.surface.get());
    const int stride = cairo_image_surface_get_stride(a.surface.get());
    const unsigned char* pa = cairo_image_surface_get_data(a.surface.get());
    const unsigned char* pb = cairo_image_surface_get_data(b.surface.get());
    Difference d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned char* ca = pa + ptrdiff_t(y) * stride + x * 4;
            const unsigned char* cb = pb + ptrdiff_t(y) * stride + x * 4;
            int most = 0;
            for (int channel = 0; channel < 3; ++channel)
                most = std::max(most, std::abs(int(ca[channel]) - int(cb[channel])));
            if (most > 0) ++d.pixels;
            d.most = std::max(d.most, most);
        }
    return d;
}

// However the damage falls and at whatever scale, painting in two bands at once gives the pixels
// one painting gives: shapes, gradients, layers and text exactly. Where a clip meets a scaled
// picture or a stroke, Cairo samples and covers its edges a little differently, as it already
// does for a repaint of part of the window: a few pixels, a few steps, nothing that shows.
TEST(BandPainter, PaintsThePixelsOnePaintingPaints) {
    struct Damage {
        const char* name;
        double scale;
        std::vector<Rect> rects;
    };
    const Damage damages[] = {
        {"the whole window", 1.0, {{0, 0, 640, 480}}},
        {"the whole window at twice the scale", 2.0, {{0, 0, 640, 480}}},
        {"the whole window at one and a half", 1.5, {{0, 0, 640, 480}}},
        {"a large part at fractional edges", 1.0, {{10.5, 33.25, 630.75, 470.5}}},
        {"two parts far apart", 1.25, {{0, 0, 640, 150}, {0, 290.5, 640, 480}}},
    };
    struct Content {
        const char* name;
        Scene (*paint)(TextRenderer&);
        // Differing pixels allowed per thousand, and steps of difference in any one of them.
        int per_thousand;
        int steps;
    };
    const Content contents[] = {
        {"shapes and text", shapes_and_text, 0, 0},
        {"pictures and strokes", pictures_and_strokes, 1, 12},
    };
    TextRenderer text;
    raster::BandPainter painter;
    if (!painter.has_helper()) GTEST_SKIP() << "one core: everything is painted in one piece";
    for (const Content& content : contents) {
        SCOPED_TRACE(content.name);
        const Scene scene = content.paint(text);
        for (const Damage& damage : damages) {
            SCOPED_TRACE(damage.name);
            const int width = int(640 * damage.scale), height = int(480 * damage.scale);
            Picture one = blank(width, height), bands = blank(width, height);
            (void)raster::repaint(scene, CairoContext(cairo_create(one.surface.get())).get(), damage.scale,
                                  damage.rects, k_background);
            EXPECT_EQ(painter.repaint(scene, bands.surface.get(), damage.scale, damage.rects, k_background), 2);
            const Difference d = compare(one, bands);
            EXPECT_LE(d.pixels, width * height * content.per_thousand / 1000);
            EXPECT_LE(d.most, content.steps);
        }
    }
}

// A small repaint is painted on the calling thread alone, exactly as before.
TEST(BandPainter, PaintsASmallRepaintAsOnePainting) {
    TextRenderer text;
    Scene scene = pictures_and_strokes(text);
    const std::vector<Rect> damage{{100, 180, 300, 260}};
    ASSERT_LT((300 - 100) * (260 - 180), raster::BandPainter::k_least_shared_pixels);
    Picture one = blank(640, 480), bands = blank(640, 480);
    (void)raster::repaint(scene, CairoContext(cairo_create(one.surface.get())).get(), 1.0, damage, k_background);
    raster::BandPainter painter;
    EXPECT_EQ(painter.repaint(scene, bands.surface.get(), 1.0, damage, k_background), 1);
    EXPECT_EQ(compare(one, bands).pixels, 0);
}

}  // namespace
