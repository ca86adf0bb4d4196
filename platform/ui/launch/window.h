#pragma once
// The one SDL window and its pixels. Cairo draws straight into the memory the window is shown from
// (no GL, no SDL renderer): that is the cheapest first frame in time and memory on the machines
// this runs on.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/ui/draw/band_painter.h"
#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"
#include "platform/ui/launch/launch_args.h"
#include "platform/ui/launch/launch_error.h"
#include "platform/ui/launch/window_pixels.h"
#include "platform/ui/widget/widget.h"

struct SDL_Window;
struct SDL_Cursor;

namespace mavo_ui {
class Scene;
}

namespace mavo_ui::launch {

struct WindowOptions {
    std::string title;
    WindowSize size;
    // The user cannot make the window smaller than this; a zero side sets no limit.
    WindowSize minimum_size;
    bool resizable = true;
    bool fullscreen = false;
    bool high_dpi = true;
    // The size is the application's default, not one the user asked for: on a smaller screen
    // the window opens at most as large as the display's usable area.
    bool fit_to_display = false;
};

// Release SDL's objects; defined where SDL is included.
struct DestroySdlWindow {
    void operator()(SDL_Window* window) const noexcept;
};
struct FreeSdlCursor {
    void operator()(SDL_Cursor* cursor) const noexcept;
};

class Window {
public:
    // Needs the SDL video subsystem to be running.
    static mavo::Result<std::unique_ptr<Window>, LaunchError> open(const WindowOptions& options);

    uint32_t id() const;
    // Logical pixels.
    Size size() const;
    // Device pixels per logical pixel: the drawable size over the window size.
    double scale() const;

    // Clears the damaged rectangles (logical pixels) to the background, rasterises the scene over
    // them and shows them; the rest of the window keeps what it showed. False (and logged) when
    // the window's pixels could not be had, which a later frame may mend.
    bool present(const Scene& scene, Color background, std::span<const Rect> damage);

    void set_title(std::string_view title);
    void set_cursor(widget::CursorCode code);
    void set_text_input_rect(const std::optional<Rect>& rect);

private:
    explicit Window(std::unique_ptr<SDL_Window, DestroySdlWindow> window);
    // Has the pixels made, and their memory readied while the first frame is laid out.
    void prepare_pixels();

    // Declared first, so the cursor and the pixels go before the window.
    std::unique_ptr<SDL_Window, DestroySdlWindow> window_;
    // Had as the window opens.
    std::unique_ptr<WindowPixels> pixels_;
    raster::BandPainter painter_;
    std::string title_;
    widget::CursorCode cursor_ = widget::k_cursor_none;
    std::unique_ptr<SDL_Cursor, FreeSdlCursor> cursor_object_;
    std::optional<Rect> text_input_rect_;
};

}  // namespace mavo_ui::launch
