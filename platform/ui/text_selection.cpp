#include "platform/ui/text_selection.h"

#include <string.h>

#include <cstring>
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

std::string clipboard_paste() {
    if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) == 0) return {};
    char* held = SDL_GetClipboardText();
    if (!held) return {};
    const size_t length = std::strlen(held);
    std::string text = mavo::text::make_valid_utf8(std::string_view(held, length));
    // A pasted secret must not linger in memory that is no longer ours.
    explicit_bzero(held, length);
    SDL_free(held);
    return text;
}

namespace {

class SystemClipboard final : public Clipboard {
public:
    bool copy(std::string_view text) override { return clipboard_copy(text); }
    std::string paste() override { return clipboard_paste(); }
};

}  // namespace

Clipboard& system_clipboard() {
    static SystemClipboard clipboard;
    return clipboard;
}

}  // namespace mavo_ui::text_selection
