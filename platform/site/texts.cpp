#include "platform/site/texts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace mavo_site {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool starts_with_word_no(std::string_view s) {
    return s.size() >= 3 && lower(s[0]) == 'n' && lower(s[1]) == 'o' && is_space(s[2]);
}

using Wide = unsigned __int128;
constexpr Wide k_u64_max = std::numeric_limits<uint64_t>::max();

// Digits accumulate until the value is past any count we can hold; more digits only keep it there.
Wide push_digit(Wide value, char digit) {
    if (value > k_u64_max) return value;
    return value * 10 + static_cast<unsigned>(digit - '0');
}

// The characters that may group thousands: ",", ".", "'", a space, a no-break space, a narrow
// no-break space and a right single quotation mark. Answers the separator's length in bytes at
// `at`, 0 for anything else.
size_t group_separator_at(std::string_view s, size_t at) {
    static constexpr std::array<std::string_view, 7> k_separators = {",", ".", "'", " ", "\u00A0", "\u202F", "\u2019"};
    for (std::string_view sep : k_separators) {
        if (s.substr(at, sep.size()) == sep) return sep.size();
    }
    return 0;
}

size_t digits_at(std::string_view s, size_t at) {
    size_t n = 0;
    while (at + n < s.size() && is_digit(s[at + n])) ++n;
    return n;
}

// The word starting at `at` (letters only), lower-cased.
std::string word_at(std::string_view s, size_t at) {
    std::string word;
    while (at < s.size() && is_alpha(s[at])) word.push_back(lower(s[at++]));
    return word;
}

uint64_t multiplier_of(std::string_view word) {
    if (word == "k" || word == "thousand") return 1'000;
    if (word == "m" || word == "million") return 1'000'000;
    if (word == "b" || word == "billion") return 1'000'000'000;
    return 0;
}

// What a count may stand before in the English answers we ask for. A number before any other
// word ("10 Mio.", "1e7") is in a form we do not read, so it is no count at all.
bool is_counted_word(std::string_view word) {
    static constexpr std::array<std::string_view, 17> k_words = {
        "views", "view",  "watching", "waiting", "subscribers", "subscriber", "videos",   "video",  "likes",
        "like",  "other", "replies",  "reply",   "comments",    "comment",    "episodes", "episode"};
    return std::find(k_words.begin(), k_words.end(), word) != k_words.end();
}

// A number as written: digits with thousands grouped by one separator used throughout, or, when
// a multiplier follows, digits with an optional decimal fraction ("1.2K", "1,234.5 million").
struct WrittenNumber {
    Wide whole = 0;
    Wide fraction = 0;
    Wide scale = 1;  // 10 to the number of fraction digits
    size_t end = 0;
    bool grouped_by_point = false;
    bool grouped_by_comma = false;
    bool has_fraction = false;
};

std::optional<WrittenNumber> read_number(std::string_view s, size_t start) {
    WrittenNumber n;
    size_t first = digits_at(s, start);
    for (size_t i = 0; i < first; ++i) n.whole = push_digit(n.whole, s[start + i]);
    size_t at = start + first;
    // Groups of exactly three digits behind one and the same separator.
    std::string_view separator;
    while (at < s.size()) {
        size_t sep = group_separator_at(s, at);
        if (sep == 0) break;
        std::string_view this_sep = s.substr(at, sep);
        size_t group = digits_at(s, at + sep);
        if (group != 3 || (at + sep + 3 < s.size() && is_digit(s[at + sep + 3]))) break;
        if (!separator.empty() && this_sep != separator) return std::nullopt;
        if (first > 3) return std::nullopt;
        separator = this_sep;
        for (size_t i = 0; i < 3; ++i) n.whole = push_digit(n.whole, s[at + sep + i]);
        at += sep + 3;
    }
    n.grouped_by_point = separator == ".";
    n.grouped_by_comma = separator == ",";
    // A point with other than three digits behind it can only be a decimal point.
    if (at + 1 < s.size() && s[at] == '.' && is_digit(s[at + 1]) && !n.grouped_by_point) {
        size_t digits = digits_at(s, at + 1);
        for (size_t i = 0; i < digits; ++i) {
            if (n.scale < 1'000'000'000) {
                n.fraction = n.fraction * 10 + static_cast<unsigned>(s[at + 1 + i] - '0');
                n.scale *= 10;
            }
        }
        n.has_fraction = true;
        at += 1 + digits;
    }
    n.end = at;
    return n;
}

}  // namespace

std::optional<uint64_t> parse_count(std::string_view text) {
    text = trim(text);
    if (starts_with_word_no(text)) return 0;
    size_t start = 0;
    while (start < text.size() && !is_digit(text[start])) ++start;
    if (start == text.size()) return std::nullopt;
    // A sign or a letter glued to the front makes it another kind of number ("-5", "x2").
    if (start > 0) {
        char before = text[start - 1];
        if (before == '-' || before == '+' || before == '.' || before == ',' || is_alpha(before)) return std::nullopt;
        if (start >= 3 && text.substr(start - 3, 3) == "\u2212") return std::nullopt;
    }
    auto number = read_number(text, start);
    if (!number) return std::nullopt;

    size_t at = number->end;
    while (at < text.size() && is_space(text[at])) ++at;
    uint64_t multiplier = 1;
    std::string word = word_at(text, at);
    if (uint64_t m = multiplier_of(word);
        m != 0 && (at + word.size() == text.size() || !is_digit(text[at + word.size()]))) {
        // "1.2M" reads a point as a decimal point; "1.234M" is no form we know.
        if (number->grouped_by_point) return std::nullopt;
        multiplier = m;
        at += word.size();
        while (at < text.size() && is_space(text[at])) ++at;
        word = word_at(text, at);
    } else if (number->has_fraction) {
        // A fraction of a view is no count.
        return std::nullopt;
    }
    if (at < text.size() && text[at] == '+') {
        ++at;
        while (at < text.size() && is_space(text[at])) ++at;
        word = word_at(text, at);
    }
    if (at < text.size() && !is_counted_word(word)) return std::nullopt;

    // A count we cannot hold is read whole or not at all: clamped, it would be another number.
    if (number->whole > k_u64_max) return std::nullopt;
    Wide value = number->whole * multiplier + (number->fraction * multiplier + number->scale / 2) / number->scale;
    if (value > k_u64_max) return std::nullopt;
    return static_cast<uint64_t>(value);
}

std::optional<uint32_t> parse_duration(std::string_view text) {
    text = trim(text);
    std::array<uint64_t, 3> parts{};
    size_t count = 0;
    size_t pos = 0;
    while (true) {
        size_t colon = text.find(':', pos);
        std::string_view piece =
            text.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
        if (count == parts.size() || piece.empty()) return std::nullopt;
        // The leading part is unbounded in principle; nine digits already pass 2^32 seconds.
        if (piece.size() > (count == 0 ? 9u : 2u)) return std::nullopt;
        if (count > 0 && piece.size() != 2) return std::nullopt;
        uint64_t value = 0;
        for (char c : piece) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (count > 0 && value >= 60) return std::nullopt;
        parts[count++] = value;
        if (colon == std::string_view::npos) break;
        pos = colon + 1;
    }
    if (count < 2) return std::nullopt;
    uint64_t seconds = 0;
    for (size_t i = 0; i < count; ++i) seconds = seconds * 60 + parts[i];
    if (seconds > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(seconds);
}

bool is_views_text(std::string_view text) {
    static constexpr std::array<std::string_view, 4> k_words = {"views", "view", "watching", "waiting"};
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && is_alnum(text[i - 1])) continue;
        for (std::string_view word : k_words) {
            if (text.size() - i < word.size()) continue;
            bool same = true;
            for (size_t k = 0; k < word.size() && same; ++k) same = lower(text[i + k]) == word[k];
            if (!same) continue;
            size_t next = i + word.size();
            if (next == text.size() || !is_alnum(text[next])) return true;
        }
    }
    return false;
}

}  // namespace mavo_site
