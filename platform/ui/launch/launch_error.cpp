/*
 * Renders an error as Kind("message"), with quotes and backslashes in the message escaped, so a"b
 * under Video becomes Video("a\"b").
 */
#include "platform/ui/launch/launch_error.h"

namespace mavo_ui::launch {

std::string LaunchError::debug() const {
    // Stays "Internal" for any kind the switch does not name.
    const char* kind_name = "Internal";
    switch (kind) {
        case Kind::Video:
            kind_name = "Video";
            break;
        case Kind::Window:
            kind_name = "Window";
            break;
        case Kind::Factory:
            kind_name = "Factory";
            break;
        case Kind::Internal:
            break;
    }
    std::string out = std::string(kind_name) + "(\"";
    for (char c : message) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\")";
}

}  // namespace mavo_ui::launch
