#pragma once
// The fonts the pages set their texts in: the window loads them off its own thread once its first
// frame is on screen, so that the first page to use one does not wait for it. Those of the page it
// opens on come first, and are loaded while the window opens.

#include <span>

#include "platform/ui/draw/text_renderer.h"

namespace reko::screens {

std::span<const mavo_ui::FontStyle> page_fonts();
// Those of them that the page the window opens on (Home) sets its texts in.
std::span<const mavo_ui::FontStyle> first_page_fonts();

}  // namespace reko::screens
