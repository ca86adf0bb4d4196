#pragma once
// The texts GLib returns for the caller to free, owned.

#include <glib.h>

#include "platform/base/c_handle.h"

namespace mavo::text {

using GlibText = mavo::CHandle<gchar, g_free>;

}  // namespace mavo::text
