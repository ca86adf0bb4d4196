#pragma once
// Where a window's picture is drawn and how what was drawn reaches the screen. Under X11 the
// picture lives in memory the X server reads directly, kept across resizes: it grows with room to
// spare and never shrinks, so a resize step neither allocates nor touches fresh pages. Elsewhere
// it is SDL's window surface, which SDL makes anew at every size.

#include <memory>
#include <optional>
#include <span>

#include "platform/ui/draw/raster.h"

struct SDL_Window;
typedef struct _cairo_surface cairo_surface_t;

namespace mavo_ui::launch {

class WindowPixels {
public:
    // The window's picture is the top-left width × height device pixels of an RGB24 surface.
    // Where the window kept its size, it holds what the last canvas held.
    struct Canvas {
        cairo_surface_t* surface = nullptr;
        int width = 0;
        int height = 0;
    };

    // Under X11 the shared picture when the window's pixels are laid out as Cairo's, else SDL's
    // window surface.
    static std::unique_ptr<WindowPixels> for_window(SDL_Window* window);

    virtual ~WindowPixels() = default;

    // Takes the memory of the canvas for a window of width × height device pixels ahead of the
    // first frame, and has its pages faulted in on a thread of its own while that frame is laid
    // out; canvas() waits for it.
    virtual void prepare(int /*width*/, int /*height*/) {}
    // The canvas for a window of width × height device pixels; none (and logged) when none could
    // be had, which a later frame may mend.
    virtual std::optional<Canvas> canvas(int width, int height) = 0;
    // Puts the rectangles (device pixels, inside the window) of the last canvas on the screen.
    virtual bool show(std::span<const raster::PixelRect> rects) = 0;
};

// The side of the X11 picture for a window side of `needed`, with `have` the side it has (0 before
// the first) and `screen` the screen's. The first picture is the window's own size, so the first
// frame touches no page outside the window; later, what there is while it suffices, else half as
// much again as needed (within the screen, unless the window is larger), so a window dragged
// larger step by step is given new memory only a few times.
int picture_side(int needed, int have, int screen);

// The X11 picture for an X11 window whose pixels Cairo can draw as they are; null otherwise.
std::unique_ptr<WindowPixels> x11_pixels(SDL_Window* window);

}  // namespace mavo_ui::launch
