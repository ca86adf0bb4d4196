/*
 * Reads from the X server, through the Xlib display and window that SDL reports, what a window
 * really shows: its UTF-8 _NET_WM_NAME and its on-screen pixels. x11_info is the shared gate: it
 * yields nothing unless SDL can describe the window as X11, so both readers return nullopt under
 * any other video back end.
 */
#include "x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::optional<SDL_SysWMinfo> x11_info(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the caller's SDL version filled in before it will fill the struct.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return info;
}

}  // namespace

std::optional<std::string> x11_net_wm_name(SDL_Window* window) {
    const std::optional<SDL_SysWMinfo> found = x11_info(window);
    if (!found) return std::nullopt;
    const SDL_SysWMinfo& info = *found;
    Display* display = info.info.x11.display;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, info.info.x11.window, name, 0, 1024, False, utf8, &type, &format, &count,
                           &remaining, &data) != Success ||
        !data)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return text;
}

std::optional<WindowPicture> x11_window_picture(SDL_Window* window) {
    const std::optional<SDL_SysWMinfo> info = x11_info(window);
    if (!info) return std::nullopt;
    Display* display = info->info.x11.display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, info->info.x11.window, &attributes)) return std::nullopt;
    // Captures the whole window, from (0, 0) at its own size, in ZPixmap format.
    XImage* image = XGetImage(display, info->info.x11.window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    WindowPicture picture{attributes.width, attributes.height, {}};
    picture.pixels.reserve(size_t(picture.width) * size_t(picture.height));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) picture.pixels.push_back(uint32_t(XGetPixel(image, x, y) & 0xffffff));
    // The image is freed only after every pixel has been copied out of it.
    XDestroyImage(image);
    return picture;
}
