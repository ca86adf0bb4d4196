#pragma once
// What the X server holds for a window: its _NET_WM_NAME as window managers and panels read it,
// and its pixels as they are on the screen; kept apart from the tests so Xlib's macros stay out
// of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

// None when the window is not an X11 one or has no such property.
std::optional<std::string> x11_net_wm_name(SDL_Window* window);

// Pixels as 0xRRGGBB, row after row.
struct WindowPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// None when the window is not an X11 one; the window must lie wholly on the screen.
std::optional<WindowPicture> x11_window_picture(SDL_Window* window);
