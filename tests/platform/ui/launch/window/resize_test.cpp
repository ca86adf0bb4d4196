#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/doc/document.h"
#include "platform/ui/launch/frame_loop.h"
#include "platform/ui/launch/window.h"
#include "probe_widget.h"
#include "x11_window.h"

namespace {

using namespace std::chrono_literals;
using launch_test::ProbeWidget;
using mavo_ui::Color;
using mavo_ui::Rect;

// SDL's video subsystem on the named driver, for one test.
class Video {
public:
    explicit Video(const char* driver) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    ~Video() {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Waits, for a bounded time, until the window system has given the window its new size.
bool wait_for_size(const mavo_ui::launch::Window& window, int width, int height) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        const mavo_ui::Size size = window.size();
        if (int(size.width) == width && int(size.height) == height) return true;
        SDL_Delay(1);
    }
    return false;
}

// What the window shows: as the X server holds it, else SDL's window surface.
std::optional<WindowPicture> shown(SDL_Window* window) {
    if (auto picture = x11_window_picture(window)) return picture;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4) return std::nullopt;
    WindowPicture picture{surface->w, surface->h, {}};
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                            size_t(y) * size_t(surface->pitch));
        for (int x = 0; x < surface->w; ++x) picture.pixels.push_back(row[x] & 0xffffff);
    }
    return picture;
}

uint32_t rgb(Color c) {
    const auto channel = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// After each resize the window is drawn whole; a later frame repaints two small places only (a
// corner at the origin and one at the far end, where a picture kept wider than the window would
// be read with the wrong row length). Everything the window shows must then be the last picture:
// nothing of an earlier size, nothing of the earlier colour, nothing left unshown.
TEST(WindowResize, APartialRepaintAfterAResizeShowsTheWholePictureRight) {
    struct Step {
        const char* what;
        int width;
        int height;
        Color fill;
    };
    const Step steps[] = {
        {"grown a little", 480, 360, Color::rgb8(200, 40, 20)},
        {"shrunk", 300, 200, Color::rgb8(20, 160, 60)},
        {"grown past its first size", 560, 420, Color::rgb8(30, 60, 220)},
        {"grown to three times its first size", 1200, 900, Color::rgb8(240, 200, 10)},
        {"the smallest window", 1, 1, Color::rgb8(120, 20, 160)},
        {"grown back from the smallest", 640, 480, Color::rgb8(10, 200, 200)},
    };
    for (const char* driver : {"x11", "offscreen"}) {
        SCOPED_TRACE(driver);
        const Video video(driver);
        ASSERT_TRUE(video.ok()) << SDL_GetError();
        mavo_ui::launch::WindowOptions options;
        options.title = "resize";
        options.size = {400, 300};
        options.high_dpi = false;
        auto opened = mavo_ui::launch::Window::open(options);
        ASSERT_TRUE(opened) << opened.error().message;
        mavo_ui::launch::Window& window = **opened;
        SDL_Window* sdl = SDL_GetWindowFromID(window.id());
        // The whole window stays on the screen (1280 × 1024), where the server keeps its pixels.
        SDL_SetWindowPosition(sdl, 0, 0);
        ASSERT_TRUE(wait_for_size(window, 400, 300));

        mavo_ui::app::App app{"org.example.resize"};
        mavo::doc::Document document;
        mavo_ui::launch::FrameLoop loop(app, document, mavo_ui::theme::Theme::dark(), window.size(), window.scale());
        ProbeWidget root;
        std::vector<Rect> damage;
        const auto present = [&](const mavo_ui::Scene& scene, std::span<const Rect> damaged) {
            damage.assign(damaged.begin(), damaged.end());
            EXPECT_TRUE(window.present(scene, loop.theme().window_background, damaged));
        };
        ASSERT_TRUE(loop.run_frame(root, present));

        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            SDL_SetWindowSize(sdl, step.width, step.height);
            ASSERT_TRUE(wait_for_size(window, step.width, step.height));
            loop.resize(window.size(), window.scale());
            root.fill = step.fill;
            root.marks.clear();
            ASSERT_TRUE(loop.run_frame(root, present));

            const double w = step.width, h = step.height;
            const double mark_w = std::ceil(w / 4), mark_h = std::ceil(h / 4);
            root.marks = {Rect{0, 0, mark_w, mark_h}, Rect{w - mark_w, h - mark_h, w, h}};
            root.damage = root.marks;
            root.redraw = true;
            ASSERT_TRUE(loop.run_frame(root, present));
            if (step.width > 100) {
                ASSERT_EQ(damage.size(), 2u) << "the second frame was meant to repaint two places only";
            }

            const std::optional<WindowPicture> picture = shown(sdl);
            ASSERT_TRUE(picture);
            ASSERT_EQ(picture->width, step.width);
            ASSERT_EQ(picture->height, step.height);
            size_t wrong = 0;
            std::string first;
            for (int y = 0; y < picture->height; ++y)
                for (int x = 0; x < picture->width; ++x) {
                    bool marked = false;
                    for (const Rect& m : root.marks) marked = marked || m.contains({x + 0.5, y + 0.5});
                    const uint32_t want = marked ? 0u : rgb(step.fill);
                    if (picture->at(x, y) == want) continue;
                    if (wrong++ == 0)
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") shows " +
                                std::to_string(picture->at(x, y)) + ", not " + std::to_string(want);
                }
            EXPECT_EQ(wrong, 0u) << "pixels shown wrong; the first at " << first;
        }
    }
}

}  // namespace
