#include "platform/base/text.h"

#include <optional>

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

namespace {

bool byte_in(char c, unsigned lo, unsigned hi) {
    const auto b = static_cast<unsigned char>(c);
    return b >= lo && b <= hi;
}

bool is_c1_at(std::string_view s, size_t i) {
    return static_cast<unsigned char>(s[i]) == 0xc2 && i + 1 < s.size() && byte_in(s[i + 1], 0x80, 0x9f);
}

// How far a control string (an operating system command, a device control string) runs from
// `at`: through its terminator (BEL, ESC \ or U+009C), else to the end of the text.
size_t control_string_end(std::string_view s, size_t at) {
    for (; at < s.size(); ++at) {
        if (s[at] == '\x07') return at + 1;
        if (s[at] == '\x1b' && at + 1 < s.size() && s[at + 1] == '\\') return at + 2;
        if (static_cast<unsigned char>(s[at]) == 0xc2 && at + 1 < s.size() &&
            static_cast<unsigned char>(s[at + 1]) == 0x9c)
            return at + 2;
    }
    return at;
}

// Parameters, intermediates and the final byte of a control sequence that starts at `at`.
size_t control_sequence_end(std::string_view s, size_t at) {
    while (at < s.size() && byte_in(s[at], 0x30, 0x3f)) ++at;
    while (at < s.size() && byte_in(s[at], 0x20, 0x2f)) ++at;
    if (at < s.size() && byte_in(s[at], 0x40, 0x7e)) ++at;
    return at;
}

// The end of the escape sequence that starts with the ESC or the C1 control at `i`. A colour
// sequence goes whole: dropping its ESC alone would leave "[31m" on screen.
size_t escape_sequence_end(std::string_view s, size_t i) {
    if (s[i] == '\x1b') {
        if (i + 1 >= s.size()) return i + 1;
        const char next = s[i + 1];
        if (next == '[') return control_sequence_end(s, i + 2);
        if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X')
            return control_string_end(s, i + 2);
        if (!byte_in(next, 0x20, 0x7e)) return i + 1;
        size_t at = i + 1;
        while (at < s.size() && byte_in(s[at], 0x20, 0x2f)) ++at;
        if (at < s.size() && byte_in(s[at], 0x30, 0x7e)) ++at;
        return at;
    }
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 == 0x9b) return control_sequence_end(s, i + 2);
    if (c1 == 0x90 || c1 == 0x98 || c1 == 0x9d || c1 == 0x9e || c1 == 0x9f) return control_string_end(s, i + 2);
    return i + 2;
}

}  // namespace

std::string replace_control_chars(std::string_view s, std::string_view replacement, bool keep_line_breaks) {
    if (!has_control_char(s) && is_valid_utf8(s)) return std::string(s);
    const std::string valid = make_valid_utf8(s);
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size();) {
        const auto b = static_cast<unsigned char>(valid[i]);
        const bool c1 = is_c1_at(valid, i);
        if (keep_line_breaks && b == '\r') {
            // A carriage return ends a line as a line feed does, alone or before one.
            out.push_back('\n');
            i += i + 1 < valid.size() && valid[i + 1] == '\n' ? 2u : 1u;
            continue;
        }
        const bool kept = b == '\t' || (keep_line_breaks && b == '\n');
        if ((b < 0x20 || b == 0x7f || c1) && !kept) {
            out += replacement;
            i = b == 0x1b || c1 ? escape_sequence_end(valid, i) : i + 1;
            continue;
        }
        out.push_back(valid[i]);
        ++i;
    }
    return out;
}

namespace {

constexpr gunichar k_zero_width_non_joiner = 0x200C;
constexpr gunichar k_zero_width_joiner = 0x200D;
constexpr gunichar k_black_flag = 0x1F3F4;
constexpr gunichar k_first_tag = 0xE0000;
constexpr gunichar k_last_tag = 0xE007F;
constexpr gunichar k_cancel_tag = 0xE007F;
// A subdivision flag is spelt in tags: a region of two letters or three digits, then one to four
// letters or digits.
constexpr size_t k_shortest_flag_tags = 3;
constexpr size_t k_longest_flag_tags = 7;

// Whether the character shows something, on its own or on the one before it (a letter, a mark,
// a digit, punctuation, a symbol): what a joiner may stand between.
bool is_visible(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_FORMAT:
        case G_UNICODE_SURROGATE:
        case G_UNICODE_SPACE_SEPARATOR:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return c < k_first_tag || c > k_last_tag;
    }
}

// Whether the character can hide or reorder what is read: a format character (direction marks,
// embeddings, overrides and isolates, zero-width characters, the soft hyphen, the word joiner,
// the byte order mark and the like), a tag character, or a line or paragraph separator.
bool can_hide(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_FORMAT:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return c >= k_first_tag && c <= k_last_tag;
    }
}

// The code point at `i`, or nothing at the text's end or on bytes that are not valid UTF-8.
std::optional<gunichar> code_point_at(std::string_view s, size_t i, size_t* length) {
    *length = 1;
    if (i >= s.size()) return std::nullopt;
    const gunichar c = decode_at(s, i, length);
    if (c == static_cast<gunichar>(-1)) return std::nullopt;
    return c;
}

// The bytes of the tags that spell a subdivision flag after a black flag at `i` (the letters or
// digits and the cancel tag that ends them), or 0 when none follow.
size_t flag_tags_length(std::string_view s, size_t i) {
    size_t at = i;
    for (size_t tags = 0; tags <= k_longest_flag_tags; ++tags) {
        size_t length = 0;
        const std::optional<gunichar> c = code_point_at(s, at, &length);
        if (!c) return 0;
        if (*c == k_cancel_tag) return tags >= k_shortest_flag_tags ? at + length - i : 0;
        const gunichar spelt = *c - k_first_tag;
        if (*c < k_first_tag || !((spelt >= '0' && spelt <= '9') || (spelt >= 'a' && spelt <= 'z'))) return 0;
        at += length;
    }
    return 0;
}

}  // namespace

std::string replace_format_chars(std::string_view s, std::string_view replacement) {
    std::string out;
    out.reserve(s.size());
    bool after_visible = false;
    for (size_t i = 0; i < s.size();) {
        size_t length = 0;
        const std::optional<gunichar> c = code_point_at(s, i, &length);
        if (c == k_black_flag) {
            // A subdivision flag (England, Scotland, Wales) keeps the tags that spell it.
            length += flag_tags_length(s, i + length);
        } else if (c && can_hide(*c)) {
            // A joiner between two visible characters joins them (an emoji sequence, Persian
            // letters); alone at an edge, or beside another, it only hides.
            size_t next_length = 0;
            const std::optional<gunichar> next = code_point_at(s, i + length, &next_length);
            const bool joins = (*c == k_zero_width_joiner || *c == k_zero_width_non_joiner) && after_visible && next &&
                               is_visible(*next);
            if (!joins) {
                out += replacement;
                i += length;
                after_visible = false;
                continue;
            }
        }
        out.append(s, i, length);
        after_visible = !c || is_visible(*c);
        i += length;
    }
    return out;
}

namespace {

// Whether a line or paragraph separator (U+2028, U+2029) starts at `i`.
bool is_separator_at(std::string_view s, size_t i) {
    return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xe2 &&
           static_cast<unsigned char>(s[i + 1]) == 0x80 &&
           (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9);
}

}  // namespace

bool has_line_break(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' || s[i] == '\r' || is_separator_at(s, i)) return true;
    return false;
}

std::string on_one_line(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (is_separator_at(s, i)) {
            out.push_back(' ');
            i += 3;
        } else if (s[i] == '\r' || s[i] == '\n') {
            out.push_back(' ');
            i += s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2u : 1u;
        } else {
            out.push_back(s[i++]);
        }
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
