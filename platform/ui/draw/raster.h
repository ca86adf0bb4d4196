#pragma once
// Plays a scene into Cairo: on screen into the window's pixels, off screen into an image.

#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/base/result.h"
#include "platform/ui/draw/color.h"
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
    // Items before this one are not drawn (a later one paints over all that can be seen); the
    // clips among them still apply.
    size_t first_painted = 0;
    // Items that do not reach this part (logical pixels) are skipped too; unlike `visible`, it
    // changes nothing in how the rest is drawn.
    std::optional<Rect> drawn_part;
    // Held around each text drawn, where another thread draws the same scene at the same time:
    // the text library may be entered by one thread at a time only.
    std::mutex* text_lock = nullptr;
};

// One of several threads repainting the same damage, each in a part of its own (clipped to it by
// the caller).
struct Band {
    // Logical pixels.
    Rect part;
    std::mutex* text_lock = nullptr;
};

struct Stats {
    size_t drawn = 0;
    size_t culled = 0;
    // Lines of text shown, of the texts drawn.
    size_t text_lines = 0;
};

// Draws the scene over what the context already holds. The context's own state (matrix, clip,
// source) is restored afterwards.
Stats render(const Scene& scene, cairo_t* cr, const Options& options = {});

// A rectangle of logical pixels in device pixels, its edges moved out to whole pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
PixelRect device_pixels(const Rect& logical, double scale);

// Repaints only the damaged rectangles (logical pixels): clears them to the background and draws
// the scene over them, clipped to them; everything else keeps what the context's target holds.
// Where one opaque item paints over all of the damage, neither the background nor what lies
// under that item is drawn.
Stats repaint(const Scene& scene, cairo_t* cr, double scale, std::span<const Rect> damage, Color background,
              const Band* band = nullptr);

// Renders the scene on a transparent width × height frame (logical pixels, times scale in
// device pixels) and writes it as a PNG file.
mavo::Status write_png(const Scene& scene, int width, int height, double scale, const std::string& path);

}  // namespace raster

}  // namespace mavo_ui
