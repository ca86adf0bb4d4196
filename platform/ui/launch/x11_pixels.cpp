#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <SDL.h>

#include "platform/base/log.h"
#include "platform/ui/draw/cairo_handle.h"
#include "platform/ui/launch/window_pixels.h"

// Last: Xlib's macros (Status, None, Bool) would clash with names in the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace mavo_ui::launch {

namespace {

constexpr std::string_view k_log_target = "mavo_ui::launch";
constexpr int k_native_byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

// Xlib reports a failed request through one process-wide handler, long after the call returned;
// only the window thread makes requests, so a flag serves.
bool g_request_refused = false;

int note_refusal(Display*, XErrorEvent*) {
    g_request_refused = true;
    return 0;
}

// Whether the server carried out what `request` sent; the error, if any, is kept from SDL's
// handler, which would end the process.
template <class Request>
bool server_accepts(Display* display, Request request) {
    XSync(display, False);
    g_request_refused = false;
    const auto previous = XSetErrorHandler(note_refusal);
    request();
    XSync(display, False);
    XSetErrorHandler(previous);
    return !g_request_refused;
}

// Faults in the pages of fresh memory, which are zero already, by writing a zero to each: what the
// kernel does at the first write to a page is then done when the frame is drawn. (Measured here,
// asking the kernel to populate the pages left drawing twice as slow as writing to them.)
void fault_in(char* data, size_t bytes) {
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    volatile char* const pixels = data;
    for (size_t at = 0; at < bytes; at += page) pixels[at] = 0;
}

// The picture in an XImage at least the size of the largest window so far. With the shared-memory
// extension the server copies straight from it; without (a display over the network) the pixels
// travel through the connection.
class X11Pixels final : public WindowPixels {
public:
    X11Pixels(Display* display, ::Window window, Visual* visual, int depth, int screen_width, int screen_height)
        : display_(display),
          window_(window),
          visual_(visual),
          depth_(depth),
          screen_width_(screen_width),
          screen_height_(screen_height),
          shared_memory_(XShmQueryExtension(display) == True) {
        XGCValues values{};
        values.graphics_exposures = False;
        gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
    }

    ~X11Pixels() override {
        release();
        XFreeGC(display_, gc_);
    }

    X11Pixels(const X11Pixels&) = delete;
    X11Pixels& operator=(const X11Pixels&) = delete;

    void prepare(int width, int height) override {
        if (width <= 0 || height <= 0 || image_ || !allocate(width, height)) return;
        try {
            faulting_in_ = std::thread(fault_in, image_->data, size_t(image_->bytes_per_line) * size_t(image_->height));
        } catch (const std::system_error&) {
            // No thread to be had: the first frame faults the pages in as it draws.
        }
    }

    std::optional<Canvas> canvas(int width, int height) override {
        if (faulting_in_.joinable()) faulting_in_.join();
        if (width <= 0 || height <= 0) return std::nullopt;
        if (!image_ || width > image_->width || height > image_->height) {
            const int w = picture_side(width, image_ ? image_->width : 0, screen_width_);
            const int h = picture_side(height, image_ ? image_->height : 0, screen_height_);
            if (!allocate(w, h)) {
                mavo::log::warn(k_log_target, "no memory for the window's picture",
                                {mavo::log::field("width", w), mavo::log::field("height", h)});
                return std::nullopt;
            }
        }
        width_ = width;
        height_ = height;
        return Canvas{surface_.get(), width, height};
    }

    bool show(std::span<const raster::PixelRect> rects) override {
        if (!image_) return false;
        for (const raster::PixelRect& r : rects) {
            const int x0 = std::clamp(r.x, 0, width_), y0 = std::clamp(r.y, 0, height_);
            const int x1 = std::clamp(r.x + r.width, 0, width_), y1 = std::clamp(r.y + r.height, 0, height_);
            if (x1 <= x0 || y1 <= y0) continue;
            const auto w = unsigned(x1 - x0), h = unsigned(y1 - y0);
            if (shared_)
                XShmPutImage(display_, window_, gc_, image_, x0, y0, x0, y0, w, h, False);
            else
                XPutImage(display_, window_, gc_, image_, x0, y0, x0, y0, w, h);
        }
        // Shared pixels must have been read by the server before the next frame draws over them;
        // pixels sent through the connection are already copied into the requests.
        if (shared_)
            XSync(display_, False);
        else
            XFlush(display_);
        return true;
    }

private:
    bool allocate(int width, int height) {
        release();
        if (shared_memory_) image_ = shared_image(width, height);
        if (!image_) image_ = private_image(width, height);
        if (!image_) return false;
        surface_.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image_->data),
                                                           CAIRO_FORMAT_RGB24, width, height, image_->bytes_per_line));
        if (cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS) return true;
        release();
        return false;
    }

    XImage* shared_image(int width, int height) {
        XImage* image = XShmCreateImage(display_, visual_, unsigned(depth_), ZPixmap, nullptr, &segment_,
                                        unsigned(width), unsigned(height));
        if (!image) return nullptr;
        segment_.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            XDestroyImage(image);
            return nullptr;
        }
        void* const at = shmat(segment_.shmid, nullptr, 0);
        const bool mapped = at != reinterpret_cast<void*>(-1);
        segment_.shmaddr = image->data = mapped ? static_cast<char*>(at) : nullptr;
        segment_.readOnly = False;
        const bool attached = mapped && server_accepts(display_, [&] { XShmAttach(display_, &segment_); });
        // Whoever holds the segment now keeps it; it goes once the last one lets go.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        if (attached) {
            shared_ = true;
            return image;
        }
        if (mapped) shmdt(at);
        image->data = nullptr;
        XDestroyImage(image);
        // A server that cannot share memory with this process never will.
        shared_memory_ = false;
        mavo::log::debug(k_log_target, "the X server shares no memory; pixels go through the connection");
        return nullptr;
    }

    XImage* private_image(int width, int height) {
        const int stride = width * 4;
        auto* data = static_cast<char*>(std::malloc(size_t(stride) * size_t(height)));
        if (!data) return nullptr;
        XImage* image = XCreateImage(display_, visual_, unsigned(depth_), ZPixmap, 0, data, unsigned(width),
                                     unsigned(height), 32, stride);
        if (!image) std::free(data);
        shared_ = false;
        return image;
    }

    void release() {
        if (faulting_in_.joinable()) faulting_in_.join();
        surface_.reset();
        if (!image_) return;
        if (shared_) {
            XShmDetach(display_, &segment_);
            XSync(display_, False);
            shmdt(segment_.shmaddr);
            image_->data = nullptr;
        }
        // Frees a private image's pixels too.
        XDestroyImage(image_);
        image_ = nullptr;
        shared_ = false;
    }

    Display* display_;
    ::Window window_;
    Visual* visual_;
    int depth_;
    int screen_width_;
    int screen_height_;
    bool shared_memory_;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool shared_ = false;
    CairoSurface surface_;
    // Faults in the pages of the picture prepared ahead of the first frame.
    std::thread faulting_in_;
    // The window's part of the picture.
    int width_ = 0;
    int height_ = 0;
};

// Whether the server takes 32-bit words holding 0x00RRGGBB in this machine's byte order: what
// Cairo's RGB24 is. A virtual display's default visual is often DirectColor; SDL gives such a
// window colour maps that pass each channel through unchanged.
bool is_cairo_layout(Display* display, const XWindowAttributes& attributes) {
    const Visual* v = attributes.visual;
    if (attributes.depth != 24 || (v->c_class != TrueColor && v->c_class != DirectColor) || v->red_mask != 0xff0000 ||
        v->green_mask != 0xff00 || v->blue_mask != 0xff)
        return false;
    XImage* probe = XCreateImage(display, attributes.visual, 24, ZPixmap, 0, nullptr, 1, 1, 32, 0);
    if (!probe) return false;
    const bool same = probe->bits_per_pixel == 32 && probe->byte_order == k_native_byte_order;
    XDestroyImage(probe);
    return same;
}

}  // namespace

int picture_side(int needed, int have, int screen) {
    if (needed <= have) return have;
    if (have == 0) return needed;
    return std::max(needed, std::min(needed + needed / 2, screen));
}

std::unique_ptr<WindowPixels> x11_pixels(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xwindow, &attributes) || !is_cairo_layout(display, attributes)) return nullptr;
    return std::make_unique<X11Pixels>(display, xwindow, attributes.visual, attributes.depth,
                                       WidthOfScreen(attributes.screen), HeightOfScreen(attributes.screen));
}

}  // namespace mavo_ui::launch
