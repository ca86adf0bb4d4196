#include "platform/ui/draw/band_painter.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>

#include <cairo.h>

#include "platform/ui/draw/cairo_handle.h"
#include "platform/ui/draw/raster.h"

namespace mavo_ui::raster {

namespace {

constexpr double k_infinity = std::numeric_limits<double>::infinity();

// Rows [top, bottom) of the image, painted as repaint() paints them into the whole image. Each
// thread draws through an image object of its own over the same memory, clipped to its rows: no
// Cairo object is shared, and every position works out as in one painting.
void paint_rows(const Scene& scene, cairo_surface_t* target, int top, int bottom, double scale,
                std::span<const Rect> damage, Color background, std::mutex* text_lock) {
    // Items are skipped where they miss the rows, and the pixels that straddle their edges.
    const Band band{{-k_infinity, (top - 1) / scale, k_infinity, (bottom + 1) / scale}, text_lock};
    const int width = cairo_image_surface_get_width(target);
    const CairoSurface own(cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(target), cairo_image_surface_get_format(target), width,
        cairo_image_surface_get_height(target), cairo_image_surface_get_stride(target)));
    const CairoContext cr(cairo_create(own.get()));
    cairo_rectangle(cr.get(), 0, top, width, bottom - top);
    cairo_clip(cr.get());
    (void)repaint(scene, cr.get(), scale, damage, background, &band);
    cairo_surface_flush(own.get());
}

}  // namespace

BandPainter::BandPainter() {
    // On one core the bands would only take turns.
    if (std::thread::hardware_concurrency() < 2) return;
    try {
        helper_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
        // Painted on the calling thread alone.
    }
}

BandPainter::~BandPainter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (helper_.joinable()) helper_.join();
}

void BandPainter::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || lower_band_; });
        if (stopping_) return;
        lock.unlock();
        std::exception_ptr failed;
        try {
            lower_band_();
        } catch (...) {
            // Raised again on the thread that asked for the repaint.
            failed = std::current_exception();
        }
        lock.lock();
        lower_band_ = nullptr;
        lower_band_failed_ = failed;
        changed_.notify_all();
    }
}

int BandPainter::repaint(const Scene& scene, cairo_surface_t* target, double scale, std::span<const Rect> damage,
                         Color background) {
    if (damage.empty()) return 1;
    const int height = cairo_image_surface_get_height(target);
    Rect all = damage.front();
    for (const Rect& r : damage) all = all.united(r);
    const PixelRect px = device_pixels(all, scale);
    const int top = std::clamp(px.y, 0, height);
    const int bottom = std::clamp(px.y + px.height, 0, height);
    const bool shareable =
        cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE && cairo_image_surface_get_data(target) != nullptr;
    if (!has_helper() || !shareable || (long long)px.width * (bottom - top) < k_least_shared_pixels) {
        (void)raster::repaint(scene, CairoContext(cairo_create(target)).get(), scale, damage, background);
        cairo_surface_flush(target);
        return 1;
    }
    // The bands draw into the target's memory behind its back.
    cairo_surface_flush(target);
    const int middle = top + (bottom - top) / 2;
    {
        const std::lock_guard lock(mutex_);
        lower_band_ = [&] { paint_rows(scene, target, middle, height, scale, damage, background, &text_lock_); };
        lower_band_failed_ = nullptr;
    }
    changed_.notify_all();
    // The helper paints with what lives on this stack: it is waited for however this band ends.
    std::exception_ptr failed;
    try {
        paint_rows(scene, target, 0, middle, scale, damage, background, &text_lock_);
    } catch (...) {
        failed = std::current_exception();
    }
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !lower_band_; });
        if (!failed) failed = lower_band_failed_;
    }
    cairo_surface_mark_dirty(target);
    if (failed) std::rethrow_exception(failed);
    return 2;
}

}  // namespace mavo_ui::raster
