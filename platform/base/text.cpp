#include "platform/base/text.h"

#include <fmt/format.h>

#include "platform/base/glib_text.h"

namespace mavo::text {

namespace {

// GLib counts an embedded NUL as invalid, yet U+0000 is valid UTF-8 and JSON texts can carry it;
// so every run between NUL bytes is checked, and repaired, on its own.
template <class Visit>
bool each_nul_separated_run(std::string_view s, Visit visit) {
    size_t start = 0;
    while (true) {
        size_t nul = s.find('\0', start);
        if (!visit(s.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start))) return false;
        if (nul == std::string_view::npos) return true;
        start = nul + 1;
    }
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    return each_nul_separated_run(
        s, [](std::string_view run) { return g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr); });
}

std::string make_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    bool first = true;
    each_nul_separated_run(s, [&](std::string_view run) {
        if (!first) out += '\0';
        first = false;
        const GlibText valid(g_utf8_make_valid(run.data(), static_cast<gssize>(run.size())));
        out += valid.get();
        return true;
    });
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
    const GlibText lower(g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())));
    return std::string(lower.get());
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

std::string replace_control_chars(std::string_view s, std::string_view replacement, bool keep_line_breaks) {
    if (!has_control_char(s) && is_valid_utf8(s)) return std::string(s);
    const std::string valid = make_valid_utf8(s);
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto b = static_cast<unsigned char>(valid[i]);
        const bool c1 = b == 0xc2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9f &&
                        static_cast<unsigned char>(valid[i + 1]) >= 0x80;
        const bool kept = b == '\t' || (keep_line_breaks && b == '\n');
        if ((b < 0x20 || b == 0x7f || c1) && !kept) {
            out += replacement;
            if (c1) ++i;
            continue;
        }
        out.push_back(valid[i]);
    }
    return out;
}

std::string debug_quote(std::string_view s) {
    const std::string valid = make_valid_utf8(s);
    std::string out = "\"";
    out.reserve(valid.size() + 2);
    for (size_t i = 0; i < valid.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(valid[i]);
        switch (b) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (b < 0x20 || b == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", b);
        } else if (b == 0xc2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9f) {
            // U+0080..U+009F: the second byte of a valid sequence is at least 0x80.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(valid[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(b);
        }
    }
    out += '"';
    return out;
}

std::string without_bidi_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2) {
            const auto second = static_cast<unsigned char>(s[i + 1]);
            const auto third = static_cast<unsigned char>(s[i + 2]);
            const bool embedding = second == 0x80 && third >= 0xAA && third <= 0xAE;
            const bool isolate = second == 0x81 && third >= 0xA6 && third <= 0xA9;
            if (embedding || isolate) {
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string_view utf8_prefix(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut);
}

std::string cut_to_bytes(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return std::string(s);
    return std::string(utf8_prefix(s, max_bytes)) + "…";
}

}  // namespace mavo::text
