#include "platform/site/texts.h"

#include <array>
#include <limits>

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

uint64_t saturate(Wide v) { return v > k_u64_max ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(v); }

// Digits accumulate until the value is past any count we can hold; more digits only keep it there.
Wide push_digit(Wide value, char digit) {
    if (value > k_u64_max) return value;
    return value * 10 + static_cast<unsigned>(digit - '0');
}

uint64_t multiplier_of(char suffix) {
    switch (lower(suffix)) {
    case 'k': return 1'000;
    case 'm': return 1'000'000;
    case 'b': return 1'000'000'000;
    default: return 0;
    }
}

}  // namespace

std::optional<uint64_t> parse_count(std::string_view text) {
    text = trim(text);
    if (starts_with_word_no(text)) return 0;
    size_t start = 0;
    while (start < text.size() && !is_digit(text[start])) ++start;
    if (start == text.size()) return std::nullopt;
    size_t end = start;
    while (end < text.size() && (is_digit(text[end]) || text[end] == ',' || text[end] == '.')) ++end;
    std::string_view number = text.substr(start, end - start);

    size_t after = end;
    while (after < text.size() && is_space(text[after])) ++after;
    uint64_t multiplier = 0;
    if (after < text.size() && multiplier_of(text[after]) != 0 &&
        (after + 1 == text.size() || !is_alpha(text[after + 1]))) {
        multiplier = multiplier_of(text[after]);
    }

    if (multiplier == 0) {
        // "1,234" and "1.234" both group thousands.
        Wide value = 0;
        for (char c : number) {
            if (is_digit(c)) value = push_digit(value, c);
        }
        return saturate(value);
    }
    // "1.2M": a decimal point, commas grouping the whole part.
    Wide whole = 0;
    Wide fraction = 0;
    Wide scale = 1;
    bool in_fraction = false;
    for (char c : number) {
        if (c == '.') {
            if (in_fraction) break;
            in_fraction = true;
        } else if (is_digit(c)) {
            if (!in_fraction) {
                whole = push_digit(whole, c);
            } else if (scale < 1'000'000'000) {
                fraction = fraction * 10 + static_cast<unsigned>(c - '0');
                scale *= 10;
            }
        }
    }
    if (whole > k_u64_max) return std::numeric_limits<uint64_t>::max();
    Wide value = whole * multiplier + (fraction * multiplier + scale / 2) / scale;
    return saturate(value);
}

std::optional<uint32_t> parse_duration(std::string_view text) {
    text = trim(text);
    std::array<uint64_t, 3> parts{};
    size_t count = 0;
    size_t pos = 0;
    while (true) {
        size_t colon = text.find(':', pos);
        std::string_view piece = text.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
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
