#include "platform/ui/text_selection.h"

#include <string>

#include <SDL.h>

#include "platform/base/log.h"
#include "platform/base/text.h"

namespace mavo_ui::text_selection {

bool clipboard_copy(std::string_view text) {
    if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) == 0) return false;
    // SDL takes a C string: an embedded NUL would silently cut the text short.
    if (!mavo::text::is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return false;
    if (SDL_SetClipboardText(std::string(text).c_str()) != 0) {
        mavo::log::warn("mavo_ui::text_selection", "clipboard copy failed", {mavo::log::field("error", SDL_GetError())});
        return false;
    }
    return true;
}

}  // namespace mavo_ui::text_selection
