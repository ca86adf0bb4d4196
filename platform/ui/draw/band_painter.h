#pragma once
// Repaints a large part of an image in two bands at once: the calling thread paints the upper
// band while a helper thread paints the lower one. A whole-window repaint (the first frame, a new
// page, a resize, a scroll step) then costs less time on the window thread; a small one is
// painted as before, on the calling thread alone.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace mavo_ui {

class Scene;

namespace raster {

class BandPainter {
public:
    // Damage of fewer device pixels than this is painted on the calling thread alone: handing half
    // of it over would cost more than it saves.
    static constexpr long long k_least_shared_pixels = 256 * 1024;

    // The helper starts with the painter and waits for work; on one core, or without a thread to
    // be had, everything is painted on the calling thread.
    BandPainter();
    ~BandPainter();
    BandPainter(const BandPainter&) = delete;
    BandPainter& operator=(const BandPainter&) = delete;

    // As raster::repaint into `target`, an image surface (anything else is painted in one piece).
    // The scene is only read, by both threads;
    // its texts are drawn by one thread at a time, since the text library may not be entered by
    // two at once.
    // Answers how many bands it was painted in: 2, or 1 for a repaint painted in one piece.
    int repaint(const Scene& scene, cairo_surface_t* target, double scale, std::span<const Rect> damage,
                Color background);

    bool has_helper() const { return helper_.joinable(); }

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable changed_;
    // The lower band of the repaint under way, until the helper has painted it.
    std::function<void()> lower_band_;
    std::exception_ptr lower_band_failed_;
    bool stopping_ = false;
    std::mutex text_lock_;
    std::thread helper_;
};

}  // namespace raster

}  // namespace mavo_ui
