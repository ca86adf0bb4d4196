#pragma once
// The fonts the pages set their texts in, those of the watch page first: the window loads them
// off its own thread once its first frame is on screen, so that the first page to use one does
// not wait for it.

#include <span>

#include "platform/ui/draw/text_renderer.h"

namespace reko::screens {

std::span<const mavo_ui::FontStyle> page_fonts();

}  // namespace reko::screens
