#pragma once
// The window's _NET_WM_NAME as window managers and panels read it, kept apart from the test
// so Xlib's macros stay out of it.

#include <optional>
#include <string>

struct SDL_Window;

// None when the window is not an X11 one or has no such property.
std::optional<std::string> x11_net_wm_name(SDL_Window* window);
