/*
 * Fetches a window's _NET_WM_NAME property as UTF-8 through the Xlib handles SDL reports for the
 * window, and returns nullopt when the window is not X11, the request fails or the property is
 * missing.
 */
#include "x11_title.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

std::optional<std::string> x11_net_wm_name(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    Display* display = info.info.x11.display;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Asks for up to 1024 32-bit units of the property, typed UTF8_STRING, without deleting it;
    // count is the number of items returned.
    if (XGetWindowProperty(display, info.info.x11.window, name, 0, 1024, False, utf8, &type, &format, &count,
                           &remaining, &data) != Success ||
        !data)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return text;
}
