#pragma once
// A picture in memory that scenes are drawn into, for screenshots and pixel tests.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/base/result.h"
#include "platform/ui/draw/cairo_handle.h"
#include "platform/ui/draw/color.h"
#include "platform/ui/draw/raster.h"

namespace mavo_ui {

class Scene;

class OffscreenFrame {
public:
    // width × height logical pixels at `scale` device pixels each; starts transparent.
    OffscreenFrame(int width, int height, double scale = 1.0);

    int width() const { return width_; }
    int height() const { return height_; }
    double scale() const { return scale_; }
    int pixel_width() const;
    int pixel_height() const;

    void clear(Color color = Color::transparent());

    // Draws the scene over the picture, culled to the frame.
    raster::Stats render(const Scene& scene);
    // Repaints the damaged rectangles only, as a window does between frames.
    raster::Stats repaint(const Scene& scene, std::span<const Rect> damage, Color background);
    // Records a fresh scene through the callback, then renders it.
    raster::Stats draw(const std::function<void(Scene&)>& paint);

    // The device pixel at (x, y) as straight (not premultiplied) RGBA; transparent outside.
    Color pixel(int x, int y) const;

    mavo::Status write_png(const std::string& path) const;

private:
    int width_;
    int height_;
    double scale_;
    CairoSurface surface_;
};

}  // namespace mavo_ui
