/*
 * Opens an SDL window from WindowOptions, owns it, and turns each frame's scene into pixels on the
 * screen. open builds SDL's flags and may shrink the requested size to the display's usable area.
 * It then creates the window and has its pixel store made through prepare_pixels, so the store
 * exists before any present. present reads the window's device-pixel size and asks the pixel store
 * for a canvas. It converts the logical damage to device rectangles cut to that canvas, has the
 * painter repaint the scene over the damage, and then shows only those rectangles. The title,
 * cursor and text-input setters compare with the last value held and skip the SDL call when
 * nothing changed.
 */
#include "platform/ui/launch/window.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <SDL.h>

#include "platform/ui/draw/cairo_handle.h"
#include "platform/ui/draw/raster.h"
#include "platform/ui/draw/scene.h"

namespace mavo_ui::launch {

namespace {

// The damaged rectangles in device pixels, cut to the surface.
std::vector<raster::PixelRect> device_rects(std::span<const Rect> damage, double scale, int width, int height) {
    // Example: damage whose device pixels are x = -10, width 30 on an 800-wide surface is cut to
    // x0 = 0, x1 = 20, so width 20.
    std::vector<raster::PixelRect> rects;
    for (const Rect& r : damage) {
        const raster::PixelRect px = raster::device_pixels(r, scale);
        const int x0 = std::clamp(px.x, 0, width), y0 = std::clamp(px.y, 0, height);
        const int x1 = std::clamp(px.x + px.width, 0, width), y1 = std::clamp(px.y + px.height, 0, height);
        // Rectangles lying wholly off the surface, or empty once cut, are dropped, so the result
        // may be shorter than the damage or empty.
        if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return rects;
}

}  // namespace

void DestroySdlWindow::operator()(SDL_Window* window) const noexcept {
    if (window) SDL_DestroyWindow(window);
}

void FreeSdlCursor::operator()(SDL_Cursor* cursor) const noexcept {
    if (cursor) SDL_FreeCursor(cursor);
}

mavo::Result<std::unique_ptr<Window>, LaunchError> Window::open(const WindowOptions& options) {
    uint32_t flags = SDL_WINDOW_SHOWN;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (options.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    int width = int(options.size.width);
    int height = int(options.size.height);
    // The size is capped only when asked, and only when SDL reports usable bounds with positive
    // sides for display 0; otherwise the requested size stands.
    if (SDL_Rect usable{};
        options.fit_to_display && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        width = std::min(width, usable.w);
        height = std::min(height, usable.h);
    }
    std::unique_ptr<SDL_Window, DestroySdlWindow> window(SDL_CreateWindow(
        options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags));
    // A failed creation becomes a Window error carrying SDL's message; the empty pointer has
    // nothing to destroy.
    if (!window) return mavo::err(LaunchError{LaunchError::Kind::Window, SDL_GetError()});
    // A window opened smaller than the limit grows to it.
    if (options.minimum_size.width > 0 && options.minimum_size.height > 0)
        SDL_SetWindowMinimumSize(window.get(), int(options.minimum_size.width), int(options.minimum_size.height));
    // The constructor is private, so make_unique cannot reach it; ownership of the SDL window
    // moves into the new object.
    auto out = std::unique_ptr<Window>(new Window(std::move(window)));
    out->title_ = options.title;
    out->prepare_pixels();
    return out;
}

Window::Window(std::unique_ptr<SDL_Window, DestroySdlWindow> window) : window_(std::move(window)) {}

uint32_t Window::id() const { return SDL_GetWindowID(window_.get()); }

Size Window::size() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    return {double(std::max(w, 0)), double(std::max(h, 0))};
}

double Window::scale() const {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    SDL_GetWindowSizeInPixels(window_.get(), &pw, &ph);
    // A zero width, for example while minimised, gives 1.0 instead of a division by zero. Example:
    // 1600 device pixels over 800 logical gives 2.0.
    if (w <= 0 || pw <= 0) return 1.0;
    return double(pw) / double(w);
}

void Window::prepare_pixels() {
    int width = 0, height = 0;
    // Device pixels, which with high DPI can exceed the logical size.
    SDL_GetWindowSizeInPixels(window_.get(), &width, &height);
    pixels_ = WindowPixels::for_window(window_.get());
    pixels_->prepare(width, height);
}

bool Window::present(const Scene& scene, Color background, std::span<const Rect> damage) {
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window_.get(), &width, &height);
    // A window with no area has nothing to draw, and this counts as success.
    if (width <= 0 || height <= 0) return true;
    const std::optional<WindowPixels::Canvas> canvas = pixels_->canvas(width, height);
    if (!canvas) return false;
    const Size logical = size();
    // The canvas holds device pixels; its width over the logical width is the scale drawn at.
    const double scale = logical.width > 0 ? double(canvas->width) / logical.width : 1.0;
    // Example: a canvas 1600 wide over a logical width of 800 draws at scale 2.
    const std::vector<raster::PixelRect> rects = device_rects(damage, scale, canvas->width, canvas->height);
    // When no damage falls inside the canvas, nothing is painted or shown and the frame succeeds.
    if (rects.empty()) return true;
    (void)painter_.repaint(scene, canvas->surface, scale, damage, background.with_alpha(1.0f));
    return pixels_->show(rects);
}

void Window::set_title(std::string_view title) {
    // An unchanged title makes no SDL call.
    if (title == title_) return;
    title_ = std::string(title);
    SDL_SetWindowTitle(window_.get(), title_.c_str());
}

void Window::set_cursor(widget::CursorCode code) {
    if (code == cursor_) return;
    cursor_ = code;
    // Only the pointer and text codes have a system cursor of their own; every other code shows
    // the arrow.
    const SDL_SystemCursor system = code == widget::k_cursor_pointer ? SDL_SYSTEM_CURSOR_HAND
                                    : code == widget::k_cursor_text  ? SDL_SYSTEM_CURSOR_IBEAM
                                                                     : SDL_SYSTEM_CURSOR_ARROW;
    std::unique_ptr<SDL_Cursor, FreeSdlCursor> next(SDL_CreateSystemCursor(system));
    if (!next) return;
    SDL_SetCursor(next.get());
    // The previous cursor is freed only once the new one is in use.
    cursor_object_ = std::move(next);
}

void Window::set_text_input_rect(const std::optional<Rect>& rect) {
    // An empty rect leaves the last one in place, and a rect equal to the last is skipped.
    if (!rect || rect == text_input_rect_) return;
    text_input_rect_ = rect;
    // The corner and the size are each rounded to the nearest integer on their own.
    SDL_Rect r{int(std::lround(rect->x0)), int(std::lround(rect->y0)), int(std::lround(rect->width())),
               int(std::lround(rect->height()))};
    SDL_SetTextInputRect(&r);
}

}  // namespace mavo_ui::launch
