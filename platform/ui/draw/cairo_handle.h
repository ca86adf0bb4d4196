#pragma once
// Owning holders for Cairo's surfaces, drawing contexts and patterns.

#include <cairo.h>

#include "platform/base/c_handle.h"

namespace mavo_ui {

using CairoSurface = mavo::CHandle<cairo_surface_t, cairo_surface_destroy>;
using CairoContext = mavo::CHandle<cairo_t, cairo_destroy>;
using CairoPattern = mavo::CHandle<cairo_pattern_t, cairo_pattern_destroy>;

}  // namespace mavo_ui
