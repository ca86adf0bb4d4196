#pragma once
// Numbers as the site writes them for people: counts ("1,234 views", "1.2M views", "45k views",
// "No views") and lengths ("1:02:03"). Answers are asked for in English, so only English forms
// are read; anything else is no number.

#include <cstdint>
#include <optional>
#include <string_view>

namespace mavo_site {

// The first number in the text with its optional K/M/B suffix (either case), rounded to a whole
// count; "No …" is 0. None when the text holds no number, or one past 2^64 - 1.
std::optional<uint64_t> parse_count(std::string_view text);

// "m:ss" or "h:mm:ss" into seconds; none for anything else or past 2^32 - 1 seconds.
std::optional<uint32_t> parse_duration(std::string_view text);

// True for the view line of an item: "… views", "… watching", "… waiting".
bool is_views_text(std::string_view text);

}  // namespace mavo_site
