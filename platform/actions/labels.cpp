/*
 * Cleans labels that applications hand in and turns identifiers into readable titles.
 * display_label walks the repaired UTF-8 one code point at a time, counting characters rather than
 * bytes. humanize_identifier splits an identifier into words with split_words, then recases each
 * word and keeps acronyms as they are.
 */
#include "platform/actions/labels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/base/text.h"

namespace mavo_actions {
namespace {

// Gives the byte count of the sequence a lead byte starts. Any byte that matches none of the 1-,
// 2- or 3-byte patterns is taken as a 4-byte lead.
size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

uint32_t decode_at(std::string_view s, size_t i, size_t len) {
    auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (len) {
        case 1:
            return b(0);
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// ASCII letters and digits and every byte at or above 0x80 count as word characters. Anything else
// ends the current word and is dropped, so "set__video" gives two words and never an empty one. A
// digit never starts a word: "Video2HD" splits into "Video2" and "HD".
std::vector<std::string> split_words(std::string_view id) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (size_t i = 0; i < id.size(); ++i) {
        char c = id[i];
        bool alnum =
            is_ascii_upper(c) || is_ascii_lower(c) || is_ascii_digit(c) || static_cast<unsigned char>(c) >= 0x80;
        if (!alnum) {
            flush();
            continue;
        }
        if (is_ascii_upper(c) && !word.empty()) {
            char prev = word.back();
            bool next_lower = i + 1 < id.size() && is_ascii_lower(id[i + 1]);
            // A capital after a small letter starts a word; inside a run of capitals only the
            // last one, when a small letter follows, does ("HTTPServer").
            if (!is_ascii_upper(prev) || next_lower) flush();
        }
        word += c;
    }
    flush();
    return words;
}

// A word qualifies when it has two or more characters and all are ASCII capitals or digits: "HD"
// and "V2" qualify, a lone "A" does not.
bool is_acronym(const std::string& w) {
    if (w.size() < 2) return false;
    for (char c : w) {
        if (!is_ascii_upper(c) && !is_ascii_digit(c)) return false;
    }
    return true;
}

}  // namespace

std::string display_label(std::string_view text) {
    std::string valid = mavo::text::make_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    size_t chars = 0;
    for (size_t i = 0; i < valid.size();) {
        // The clamp stops a sequence cut short at the end of the text from being read past the
        // string.
        size_t len = std::min(utf8_length(static_cast<unsigned char>(valid[i])), valid.size() - i);
        // This check runs only while another character remains. A text of exactly 160 characters
        // therefore gets no ellipsis, while one of 161 keeps its first 160 and gains "…".
        if (chars == k_display_label_max_chars) {
            out += "…";
            return out;
        }
        uint32_t cp = decode_at(valid, i, len);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            out += ' ';
        } else {
            out.append(valid, i, len);
        }
        ++chars;
        i += len;
    }
    return out;
}

// Words are joined by single spaces and lowered unless they are acronyms; then only the first
// character is raised. "getAValue" splits into "get", "A" and "Value" and reads "Get a value".
std::string humanize_identifier(std::string_view identifier) {
    std::string out;
    for (const std::string& w : split_words(identifier)) {
        if (!out.empty()) out += ' ';
        if (is_acronym(w)) {
            out += w;
        } else {
            for (char c : w) out += ascii_lower(c);
        }
    }
    if (!out.empty()) out[0] = ascii_upper(out[0]);
    return out;
}

}  // namespace mavo_actions
