/*
 * Implements the pull reader. Each read method skips white space, checks the grammar at the cursor
 * `at_`, and moves the cursor only past what it accepts. Open containers are tracked on the
 * `open_` stack of flag bytes. `next_key` and `next_item` use it to demand commas between items
 * and to pop an entry at its closing brace or bracket. Strings are validated in one pass that
 * finds their end, and are decoded in a second pass only when they hold escapes. `skip` reuses
 * these same steps to walk any value without recursion, and every error carries the cursor offset
 * where reading stopped.
 */
#include "sync/json_pull.h"

#include <fmt/format.h>

#include "platform/base/text.h"

namespace reko::json_pull {

namespace {

// Flag bits of an `open_` entry. k_object marks a map; k_has_items is set once the container has
// begun its first item, so every later item must be preceded by a comma.
constexpr uint8_t k_object = 1;
constexpr uint8_t k_has_items = 2;

// Gives the value of one hex digit, or -1 for any other character; read_unit treats -1 as an
// invalid escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, U+00E9 gives 0xC0|(0xE9>>6) = 0xC3,
// then 0x80|(0xE9&0x3F) = 0xA9. scan_string refuses lone surrogates before calling, and a decoded
// pair is at most 0x10FFFF.
void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Callers that must point at a particular spot set `at_` before calling, as scan_string does for a
// bad escape, so the offset names that spot.
mavo::Err<std::string> Reader::fail(std::string_view what) const {
    return mavo::err(fmt::format("{} at byte {}", what, at_));
}

void Reader::skip_space() {
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++at_;
    }
}

// Classifies the value by its first character only. For example, 't' reports Bool even for "tx",
// which is refused later when read_bool or scan_literal checks the whole word. The cursor moves
// only past leading white space.
mavo::Result<Kind> Reader::peek() {
    skip_space();
    if (at_ >= text_.size()) return fail("unexpected end of input");
    switch (text_[at_]) {
        case '{':
            return Kind::Object;
        case '[':
            return Kind::Array;
        case '"':
            return Kind::String;
        case 't':
        case 'f':
            return Kind::Bool;
        case 'n':
            return Kind::Null;
        default:
            if (text_[at_] == '-' || is_digit(text_[at_])) return Kind::Number;
            return fail("expected a value");
    }
}

// Shared by begin_object and begin_array. It checks the opening character and enforces k_max_depth
// before consuming anything, then pushes an entry that holds no items yet.
mavo::Status Reader::open(bool object) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != (object ? '{' : '['))
        return fail(object ? "expected a map" : "expected a sequence");
    if (open_.size() >= k_max_depth) return fail("nested too deeply");
    ++at_;
    open_.push_back(object ? k_object : 0);
    return {};
}

mavo::Status Reader::begin_object() { return open(true); }
mavo::Status Reader::begin_array() { return open(false); }

mavo::Result<bool> Reader::next_key(std::string& key) {
    key.clear();
    return advance_key(&key);
}

// At the closing brace, this pops the container and gives false. Otherwise a comma is required
// only after an earlier key. So `{,"a":1}` fails with "expected a key", and `{"a":1 "b":2}` fails
// with "expected ',' or '}'". It stops just past the ':', leaving the value for the caller.
mavo::Result<bool> Reader::advance_key(std::string* key) {
    if (open_.empty() || !(open_.back() & k_object)) return fail("not inside a map");
    skip_space();
    if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        open_.pop_back();
        return false;
    }
    // Trailing commas are refused: '}' is accepted only before this step, so after a comma a key
    // must follow.
    if (open_.back() & k_has_items) {
        if (at_ >= text_.size() || text_[at_] != ',') return fail("expected ',' or '}'");
        ++at_;
        skip_space();
    }
    open_.back() |= k_has_items;
    if (at_ >= text_.size() || text_[at_] != '"') return fail("expected a key");
    if (auto read = scan_string(key); !read) return mavo::err(read.error());
    skip_space();
    if (at_ >= text_.size() || text_[at_] != ':') return fail("expected ':'");
    ++at_;
    return true;
}

// Works like advance_key, but for arrays. The item itself is not consumed, so each true must be
// followed by reading or skipping one value. A trailing comma, as in [1,], then fails when peek
// finds ']' instead of a value.
mavo::Result<bool> Reader::next_item() {
    if (open_.empty() || (open_.back() & k_object)) return fail("not inside a sequence");
    skip_space();
    if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        open_.pop_back();
        return false;
    }
    if (open_.back() & k_has_items) {
        if (at_ >= text_.size() || text_[at_] != ',') return fail("expected ',' or ']'");
        ++at_;
    }
    open_.back() |= k_has_items;
    return true;
}

// The first pass finds the closing quote and refuses raw control characters. A backslash always
// takes the next byte with it, so an escaped quote never ends the string. The first pass also
// notes whether any escape occurs, and only then does the second pass decode escapes.
mavo::Status Reader::scan_string(std::string* out) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != '"') return fail("expected a string");
    const size_t start = at_ + 1;
    size_t end = start;
    bool escaped = false;
    while (end < text_.size() && text_[end] != '"') {
        const auto c = static_cast<unsigned char>(text_[end]);
        if (c < 0x20) return fail("control character in a string");
        if (c == '\\') {
            escaped = true;
            if (++end >= text_.size()) break;
        }
        ++end;
    }
    // Also reached when the text ends right after a backslash.
    if (end >= text_.size()) return fail("unterminated string");
    const std::string_view raw = text_.substr(start, end - start);
    // Escapes are ASCII, so the raw text is valid UTF-8 exactly when its unescaped parts are.
    if (!mavo::text::is_valid_utf8(raw)) return fail("invalid UTF-8 in a string");
    if (out) out->reserve(out->size() + raw.size());
    // Without escapes, the raw bytes are already the decoded text and are copied in one append.
    if (!escaped) {
        if (out) out->append(raw);
        at_ = end + 1;
        return {};
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            if (out) out->push_back(raw[i]);
            continue;
        }
        // The first pass ensured a byte inside `raw` follows every backslash, so `++i` stays
        // within `raw`.
        const char e = raw[++i];
        char plain = 0;
        switch (e) {
            case '"':
                plain = '"';
                break;
            case '\\':
                plain = '\\';
                break;
            case '/':
                plain = '/';
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u':
                break;
            default:
                // `start + i` is the escape letter's offset in the whole text, so the error points
                // at it.
                at_ = start + i;
                return fail("invalid escape in a string");
        }
        if (e != 'u') {
            if (out) out->push_back(plain);
            continue;
        }
        // Reads exactly four hex digits of `raw` from `from`; gives false if fewer remain or any
        // one is not hex.
        auto read_unit = [&](size_t from, uint32_t& unit) {
            if (from + 4 > raw.size()) return false;
            unit = 0;
            for (size_t k = 0; k < 4; ++k) {
                const int d = hex_digit(raw[from + k]);
                if (d < 0) return false;
                unit = unit << 4 | uint32_t(d);
            }
            return true;
        };
        uint32_t unit = 0;
        if (!read_unit(i + 1, unit)) {
            at_ = start + i;
            return fail("invalid escape in a string");
        }
        i += 4;
        uint32_t code = unit;
        // A low surrogate with no high one before it is refused.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            at_ = start + i;
            return fail("invalid escape in a string");
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = 0;
            if (i + 2 >= raw.size() || raw[i + 1] != '\\' || raw[i + 2] != 'u' || !read_unit(i + 3, low) ||
                low < 0xDC00 || low > 0xDFFF) {
                at_ = start + i;
                return fail("invalid escape in a string");
            }
            i += 6;
            code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, code);
    }
    at_ = end + 1;
    return {};
}

mavo::Status Reader::read_string(std::string& out) { return scan_string(&out); }

// Follows the JSON number grammar: an optional minus, then either one 0 or digits not starting
// with 0, then an optional fraction, then an optional exponent. `integral` turns false once a
// fraction or exponent appears. In 012, scanning stops after the 0, and the next step then fails
// on the 1.
mavo::Status Reader::scan_number(bool& integral) {
    skip_space();
    const size_t start = at_;
    integral = true;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ >= text_.size() || !is_digit(text_[at_])) {
        at_ = start;
        return fail("expected a number");
    }
    if (text_[at_] == '0') {
        ++at_;
    } else {
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
        integral = false;
        ++at_;
        if (at_ >= text_.size() || !is_digit(text_[at_])) return fail("invalid number");
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        integral = false;
        ++at_;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
        if (at_ >= text_.size() || !is_digit(text_[at_])) return fail("invalid number");
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    return {};
}

// Scans with scan_number so the grammar matches what skip accepts, then converts the accepted
// digits itself.
mavo::Result<int64_t> Reader::read_i64() {
    skip_space();
    const size_t start = at_;
    bool integral = false;
    if (auto scanned = scan_number(integral); !scanned) return mavo::err(scanned.error());
    if (!integral) {
        at_ = start;
        return fail("expected an integer");
    }
    const std::string_view digits = text_.substr(start, at_ - start);
    const bool negative = digits.front() == '-';
    // Accumulated negatively, so the most negative value fits.
    int64_t value = 0;
    for (char c : digits.substr(negative ? 1 : 0)) {
        const int d = c - '0';
        // Checks before multiplying that value*10 - d stays at or above INT64_MIN. For
        // 9223372036854775808, the last step has value -922337203685477580 and d = 8, which equals
        // the bound, so the result is INT64_MIN; the positive sign then fails below.
        if (value < (INT64_MIN + d) / 10) {
            at_ = start;
            return fail("integer out of range");
        }
        value = value * 10 - d;
    }
    if (!negative) {
        if (value == INT64_MIN) {
            at_ = start;
            return fail("integer out of range");
        }
        value = -value;
    }
    return value;
}

// Compares the whole word, so a literal cut short at the end of the text, such as `nul`, fails.
mavo::Status Reader::scan_literal(std::string_view literal) {
    skip_space();
    if (text_.substr(at_, literal.size()) != literal) return fail("expected a value");
    at_ += literal.size();
    return {};
}

mavo::Result<bool> Reader::read_bool() {
    skip_space();
    if (text_.substr(at_, 4) == "true") {
        at_ += 4;
        return true;
    }
    if (text_.substr(at_, 5) == "false") {
        at_ += 5;
        return false;
    }
    return fail("expected a boolean");
}

// Gives false without an error for any other value, even a malformed one. The cursor is left at
// that value's start, after white space.
mavo::Result<bool> Reader::take_null() {
    skip_space();
    if (text_.substr(at_, 4) != "null") return false;
    at_ += 4;
    return true;
}

// Remembers the depth on entry; each container met is pushed onto `open_`. The loop ends when the
// stack is back at that depth, either right after a scalar or at the close of the container this
// call opened.
mavo::Status Reader::skip() {
    const size_t base = open_.size();
    // Containers are walked with the reader's own stack, so depth costs no recursion.
    for (;;) {
        // Inside a container this call opened, first advance to its next key or item. When that
        // container closes, stop if it was the outermost one; otherwise carry on in the enclosing
        // container.
        if (open_.size() > base) {
            const bool object = open_.back() & k_object;
            auto more = object ? advance_key(nullptr) : next_item();
            if (!more) return mavo::err(more.error());
            if (!*more) {
                if (open_.size() == base) return {};
                continue;
            }
        }
        auto kind = peek();
        if (!kind) return mavo::err(kind.error());
        mavo::Status step;
        bool integral = false;
        switch (*kind) {
            case Kind::Object:
                step = begin_object();
                break;
            case Kind::Array:
                step = begin_array();
                break;
            case Kind::String:
                step = scan_string(nullptr);
                break;
            case Kind::Number:
                step = scan_number(integral);
                break;
            case Kind::Bool:
                // peek has already seen 't' or 'f' at the cursor, so the first byte picks the word
                // to check.
                step = text_[at_] == 't' ? scan_literal("true") : scan_literal("false");
                break;
            case Kind::Null:
                step = scan_literal("null");
                break;
        }
        if (!step) return step;
        // A scalar read at the entry depth is the whole value.
        if (open_.size() == base) return {};
    }
}

mavo::Status Reader::finish() {
    skip_space();
    if (at_ != text_.size()) return fail("trailing characters");
    return {};
}

}  // namespace reko::json_pull
