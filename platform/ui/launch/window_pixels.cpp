#include "platform/ui/launch/window_pixels.h"

#include <vector>

#include <SDL.h>

#include "platform/base/c_handle.h"
#include "platform/base/log.h"
#include "platform/ui/draw/cairo_handle.h"

namespace mavo_ui::launch {

namespace {

constexpr std::string_view k_log_target = "mavo_ui::launch";

using SdlSurface = mavo::CHandle<SDL_Surface, SDL_FreeSurface>;

// SDL's 32-bit formats whose memory layout is Cairo's native-endian (A)RGB word.
bool is_cairo_layout(uint32_t format) { return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888; }

// SDL's window surface. In Cairo's layout it is drawn into as it is; in another, the picture is
// drawn off to the side and SDL converts what is shown while copying.
class SurfacePixels final : public WindowPixels {
public:
    explicit SurfacePixels(SDL_Window* window) : window_(window) {}

    std::optional<Canvas> canvas(int, int) override {
        surface_ = SDL_GetWindowSurface(window_);
        if (!surface_) {
            mavo::log::warn(k_log_target, "window surface unavailable", {mavo::log::field("error", SDL_GetError())});
            return std::nullopt;
        }
        const int w = surface_->w, h = surface_->h;
        if (is_cairo_layout(surface_->format->format)) {
            side_.reset();
            target_.reset(cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface_->pixels),
                                                              CAIRO_FORMAT_RGB24, w, h, surface_->pitch));
        } else if (!side_ || cairo_image_surface_get_width(side_.get()) != w ||
                   cairo_image_surface_get_height(side_.get()) != h) {
            target_.reset();
            side_.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
        }
        cairo_surface_t* drawn = side_ ? side_.get() : target_.get();
        if (cairo_surface_status(drawn) != CAIRO_STATUS_SUCCESS) return std::nullopt;
        return Canvas{drawn, w, h};
    }

    bool show(std::span<const raster::PixelRect> rects) override {
        std::vector<SDL_Rect> shown;
        shown.reserve(rects.size());
        for (const raster::PixelRect& r : rects) shown.push_back({r.x, r.y, r.width, r.height});
        if (side_) {
            cairo_surface_flush(side_.get());
            const SdlSurface copy(SDL_CreateRGBSurfaceWithFormatFrom(
                cairo_image_surface_get_data(side_.get()), cairo_image_surface_get_width(side_.get()),
                cairo_image_surface_get_height(side_.get()), 32, cairo_image_surface_get_stride(side_.get()),
                SDL_PIXELFORMAT_RGB888));
            if (!copy) return false;
            for (SDL_Rect r : shown) {
                SDL_Rect to = r;
                SDL_BlitSurface(copy.get(), &r, surface_, &to);
            }
        }
        if (SDL_UpdateWindowSurfaceRects(window_, shown.data(), int(shown.size())) != 0) {
            mavo::log::warn(k_log_target, "window update failed", {mavo::log::field("error", SDL_GetError())});
            return false;
        }
        return true;
    }

private:
    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    // Over SDL's pixels, for one frame.
    CairoSurface target_;
    // The picture in another layout than SDL's; it keeps its pixels while the size holds.
    CairoSurface side_;
};

}  // namespace

std::unique_ptr<WindowPixels> WindowPixels::for_window(SDL_Window* window) {
    if (auto shared = x11_pixels(window)) return shared;
    return std::make_unique<SurfacePixels>(window);
}

}  // namespace mavo_ui::launch
