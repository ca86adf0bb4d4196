#pragma once
// The system clipboard, for copying selected or shared text out of the window and pasting text in.

#include <string>
#include <string_view>

namespace mavo_ui::text_selection {

// Puts the text on the clipboard; false when there is no window system to hold it or the text
// is not valid UTF-8. Call from the window's thread.
bool clipboard_copy(std::string_view text);
// The clipboard's text, valid UTF-8; empty when it holds none or there is no window system.
// The window system's own copy is overwritten before it is let go. Call from the window's thread.
std::string clipboard_paste();

// Where a text field copies to and pastes from.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual bool copy(std::string_view text) = 0;
    virtual std::string paste() = 0;
};

// The window system's clipboard.
Clipboard& system_clipboard();

}  // namespace mavo_ui::text_selection
