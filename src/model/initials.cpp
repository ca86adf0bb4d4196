/*
 * Builds avatar initials by walking a name one character at a time with glib's UTF-8 decoding. It
 * takes the first character of each of the first two whitespace-separated words and upper-cases it
 * only when it is an ASCII lowercase letter. Example: "ada lovelace king" gives "AL", and a name
 * of only spaces gives "?".
 */
#include "model/initials.h"

#include <glib.h>

namespace reko {

namespace {

constexpr size_t k_words = 2;

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";
constexpr gunichar k_next_line = 0x85;

struct Character {
    std::string_view bytes;  // the replacement character for a byte that is not UTF-8
    size_t length = 1;       // bytes taken from the text
    bool space = false;
};

Character character_at(std::string_view text, size_t at) {
    const char* p = text.data() + at;
    const gunichar c = g_utf8_get_char_validated(p, gssize(text.size() - at));
    // An invalid byte and a sequence cut off at the end both yield the replacement bytes and
    // advance one byte, so the walk always moves on.
    if (c == gunichar(-1) || c == gunichar(-2)) return {k_replacement, 1, false};
    const size_t length = size_t(g_utf8_next_char(p) - p);
    return {text.substr(at, length), length, g_unichar_isspace(c) || c == k_next_line};
}

}  // namespace

std::string initials(std::string_view name) {
    std::string out;
    size_t words = 0;
    bool in_word = false;
    for (size_t at = 0; at < name.size() && words < k_words;) {
        const Character c = character_at(name, at);
        if (c.space) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++words;
            std::string first(c.bytes);
            if (first.size() == 1 && first[0] >= 'a' && first[0] <= 'z') first[0] = char(first[0] - 'a' + 'A');
            out += first;
        }
        at += c.length;
    }
    return out.empty() ? std::string("?") : out;
}

}  // namespace reko
