#pragma once
// The letters an avatar shows when there is no picture.

#include <string>
#include <string_view>

namespace reko {

// The first character of each of the first two words, ASCII letters upper-cased; "?" when the
// name has no words.
std::string initials(std::string_view name);

}  // namespace reko
