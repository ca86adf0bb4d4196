#include "platform/ui/text_selection.h"

#include <string.h>

#include <cstring>
#include <string>

#include <SDL.h>

#include "platform/base/c_handle.h"
#include "platform/base/log.h"
#include "platform/base/text.h"

namespace mavo_ui::text_selection {

namespace {

// A pasted secret must not linger in memory that is no longer ours.
void wipe_and_free(char* text) {
    explicit_bzero(text, std::strlen(text));
    SDL_free(text);
}

using ClipboardText = mavo::CHandle<char, wipe_and_free>;

}  // namespace

bool clipboard_copy(std::string_view text) {
    if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) == 0) return false;
    // SDL takes a C string: an embedded NUL would silently cut the text short.
    if (!mavo::text::is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return false;
    if (SDL_SetClipboardText(std::string(text).c_str()) != 0) {
        mavo::log::warn("mavo_ui::text_selection", "clipboard copy failed",
                        {mavo::log::field("error", SDL_GetError())});
        return false;
    }
    return true;
}

std::string clipboard_paste() {
    if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) == 0) return {};
    const ClipboardText held(SDL_GetClipboardText());
    if (!held) return {};
    return mavo::text::make_valid_utf8(held.get());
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
