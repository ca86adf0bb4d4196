#include "platform/base/text.h"

#include <glib.h>

namespace mavo::text {

bool is_valid_utf8(std::string_view s) {
    return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

std::string make_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

namespace {

// Decodes the code point starting at i, or -1 when the bytes there are not valid UTF-8.
gunichar decode_at(std::string_view s, size_t i, size_t* len) {
    gunichar c = g_utf8_get_char_validated(s.data() + i, static_cast<gssize>(s.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        *len = 1;
        return static_cast<gunichar>(-1);
    }
    *len = static_cast<size_t>(g_utf8_skip[static_cast<unsigned char>(s[i])]);
    return c;
}

bool is_space_at(std::string_view s, size_t i, size_t* len) {
    gunichar c = decode_at(s, i, len);
    return c != static_cast<gunichar>(-1) && g_unichar_isspace(c);
}

}  // namespace

std::string_view trim(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t len = 0;
        if (!is_space_at(s, start, &len)) break;
        start += len;
    }
    // Scan forward to find the end of the last non-space code point.
    size_t end = start;
    size_t i = start;
    while (i < s.size()) {
        size_t len = 0;
        bool space = is_space_at(s, i, &len);
        i += len;
        if (!space) end = i;
    }
    return s.substr(start, end - start);
}

std::string to_lower(std::string_view s) {
    std::string valid = make_valid_utf8(s);
    gchar* lower = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
    std::string out(lower);
    g_free(lower);
    return out;
}

std::string fold_case(std::string_view s) { return to_lower(trim(s)); }

bool has_control_char(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7f) return true;
        if (b == 0xc2 && i + 1 < s.size()) {
            unsigned char n = static_cast<unsigned char>(s[i + 1]);
            if (n >= 0x80 && n <= 0x9f) return true;  // U+0080..U+009F
        }
        ++i;
    }
    return false;
}

}  // namespace mavo::text
