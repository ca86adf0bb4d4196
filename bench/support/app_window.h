#pragma once
// The application in the real frame loop, set up as the window sets it up, for benchmarks of
// what a frame costs: AppFrames presents where it is told (a real window), AppPicture into a
// window-like picture in memory.

#include <span>
#include <string>
#include <utility>

#include "app/reko_app.h"
#include "platform/doc/document.h"
#include "platform/ui/app.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/launch/frame_loop.h"

namespace bench {

struct AppFrames {
    mavo_ui::app::App host;
    mavo::doc::Document document;
    reko::RekoApp app;
    mavo_ui::launch::FrameLoop loop;

    AppFrames(std::string app_id, reko::RekoApp application, mavo_ui::Size viewport, double scale)
        : host(std::move(app_id)),
          app(std::move(application)),
          loop(host, document, mavo_ui::theme::Theme::dark(), viewport, scale) {}

    bool frame(const mavo_ui::launch::FrameLoop::Present& present) { return loop.run_frame(app, present); }

    // At least `frames` frames, then as many as what they changed asks for.
    void settle(const mavo_ui::launch::FrameLoop::Present& present, int frames = 4) {
        for (int i = 0; i < frames || loop.wants_another_frame(); ++i) frame(present);
    }

    // In device pixels.
    void point_at(mavo_ui::Point p) { loop.queue_input({mavo_ui::widget::PointerMoved{p}, {}}); }
};

struct AppPicture : AppFrames {
    mavo_ui::OffscreenFrame picture;

    AppPicture(std::string app_id, reko::RekoApp application, int width, int height, double scale = 1.0)
        : AppFrames(std::move(app_id), std::move(application), {double(width), double(height)}, scale),
          picture(width, height, scale) {}

    bool frame() { return AppFrames::frame(repaint()); }
    void settle(int frames = 4) { AppFrames::settle(repaint(), frames); }

private:
    mavo_ui::launch::FrameLoop::Present repaint() {
        return [this](const mavo_ui::Scene& scene, std::span<const mavo_ui::Rect> damage) {
            picture.repaint(scene, damage, loop.theme().window_background);
        };
    }
};

}  // namespace bench
