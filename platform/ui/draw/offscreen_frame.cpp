/*
 * Owns a Cairo ARGB32 surface sized in device pixels from a logical size and a scale, and draws
 * scenes into it through raster::render and raster::repaint. Each call creates its own short-lived
 * Cairo context and flushes the surface afterwards, so pixel() and write_png read finished memory.
 * pixel() turns one premultiplied pixel back into straight RGBA.
 */
#include "platform/ui/draw/offscreen_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/draw/image.h"
#include "platform/ui/draw/scene.h"

namespace mavo_ui {

namespace {

// Rounds up so the device grid covers every logical pixel: 3 logical at scale 1.5 gives ceil(4.5)
// = 5. A logical size below 1 counts as 1, and the result stays within 1..Image::k_max_side.
int device_pixels(int logical, double scale) {
    const double px = std::ceil(std::max(logical, 1) * scale);
    return int(std::clamp(px, 1.0, double(Image::k_max_side)));
}

}  // namespace

// Sizes below 1 become 1, and a non-finite or non-positive scale falls back to 1.
OffscreenFrame::OffscreenFrame(int width, int height, double scale)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      scale_(std::isfinite(scale) && scale > 0 ? scale : 1.0) {
    surface_.reset(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, device_pixels(width_, scale_), device_pixels(height_, scale_)));
}

int OffscreenFrame::pixel_width() const { return cairo_image_surface_get_width(surface_.get()); }
int OffscreenFrame::pixel_height() const { return cairo_image_surface_get_height(surface_.get()); }

void OffscreenFrame::clear(Color color) {
    {
        const CairoContext cr(cairo_create(surface_.get()));
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr.get(), color.r, color.g, color.b, color.a);
        cairo_paint(cr.get());
    }
    // Flushes so the paint is in the surface memory that pixel() and write_png read.
    cairo_surface_flush(surface_.get());
}

raster::Stats OffscreenFrame::render(const Scene& scene) {
    raster::Options options;
    options.scale = scale_;
    options.visible = Rect{0, 0, double(width_), double(height_)};
    const raster::Stats stats = raster::render(scene, CairoContext(cairo_create(surface_.get())).get(), options);
    cairo_surface_flush(surface_.get());
    return stats;
}

raster::Stats OffscreenFrame::repaint(const Scene& scene, std::span<const Rect> damage, Color background) {
    const raster::Stats stats =
        raster::repaint(scene, CairoContext(cairo_create(surface_.get())).get(), scale_, damage, background);
    cairo_surface_flush(surface_.get());
    return stats;
}

raster::Stats OffscreenFrame::draw(const std::function<void(Scene&)>& paint) {
    Scene scene;
    paint(scene);
    return render(scene);
}

Color OffscreenFrame::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixel_width() || y >= pixel_height()) return Color::transparent();
    const unsigned char* row = cairo_image_surface_get_data(surface_.get()) +
                               size_t(y) * size_t(cairo_image_surface_get_stride(surface_.get()));
    uint32_t word;
    std::memcpy(&word, row + size_t(x) * 4, 4);
    // Cairo ARGB32 stores each pixel as a native-endian 32-bit word with alpha in the top byte and
    // the colour premultiplied by alpha.
    const unsigned a = word >> 24;
    if (a == 0) return Color::transparent();
    // Undoes the premultiplication with rounding: c = 64 at a = 128 gives (16320 + 64) / 128 =
    // 128. The min caps results that would pass 255.
    auto straight = [a](unsigned c) { return uint8_t(std::min(255u, (c * 255 + a / 2) / a)); };
    return Color::rgba8(straight((word >> 16) & 0xff), straight((word >> 8) & 0xff), straight(word & 0xff), uint8_t(a));
}

mavo::Status OffscreenFrame::write_png(const std::string& path) const {
    const cairo_status_t status = cairo_surface_write_to_png(surface_.get(), path.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        return mavo::err("could not write " + path + ": " + cairo_status_to_string(status));
    return mavo::Ok{};
}

}  // namespace mavo_ui
