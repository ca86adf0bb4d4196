#include "platform/media/gst_setup.h"

#include <mutex>

#include <gst/gst.h>

#include "platform/base/glib_error.h"

namespace media::engine {
namespace {

// Plain storage: nothing here has a destructor a late thread could run into.
std::once_flag g_init_once;
bool g_init_ok = false;
char g_init_error[256] = "";

void initialise() {
    mavo::GlibError error;
    g_init_ok = gst_init_check(nullptr, nullptr, error.out());
    if (!g_init_ok) g_strlcpy(g_init_error, error.message("GStreamer could not be initialised"), sizeof g_init_error);
}

}  // namespace

mavo::Status ensure_gstreamer() {
    std::call_once(g_init_once, initialise);
    if (g_init_ok) return mavo::Ok{};
    return mavo::err(std::string(g_init_error));
}

}  // namespace media::engine
