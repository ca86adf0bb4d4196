#pragma once
// The system clipboard, for copying selected or shared text out of the window.

#include <string_view>

namespace mavo_ui::text_selection {

// Puts the text on the clipboard; false when there is no window system to hold it or the text
// is not valid UTF-8. Call from the window's thread.
bool clipboard_copy(std::string_view text);

}  // namespace mavo_ui::text_selection
