#pragma once
// Plays a scene into Cairo: on screen into the window's pixels, off screen into an image.

#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/ui/draw/geometry.h"

typedef struct _cairo cairo_t;

namespace mavo_ui {

class Scene;

namespace raster {

struct Options {
    // Device pixels per logical pixel.
    double scale = 1.0;
    // The part of the scene that can be seen, in logical pixels; items wholly outside it are
    // skipped. Without one, nothing is culled.
    std::optional<Rect> visible;
};

struct Stats {
    size_t drawn = 0;
    size_t culled = 0;
};

// Draws the scene over what the context already holds. The context's own state (matrix, clip,
// source) is restored afterwards.
Stats render(const Scene& scene, cairo_t* cr, const Options& options = {});

// Renders the scene on a transparent width × height frame (logical pixels, times scale in
// device pixels) and writes it as a PNG file.
mavo::Status write_png(const Scene& scene, int width, int height, double scale, const std::string& path);

}  // namespace raster

}  // namespace mavo_ui
