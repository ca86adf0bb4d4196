#pragma once
// Short renderings of counts, clock times and ages, so every screen words them the same way.

#include <cstdint>
#include <string>

namespace mavo_ui::format {

// 999 -> "999", 1234 -> "1.2K", 15300 -> "15K", 2500000 -> "2.5M", 1000000000 -> "1B".
// Digits are cut, never rounded up, so a count never looks larger than it is.
std::string compact_count(uint64_t count);

// "m:ss" below an hour, "h:mm:ss" from an hour on.
std::string timecode(uint64_t seconds);

// An age in seconds as "3 days ago"; a negative age (a clock running behind) reads "just now".
std::string relative(int64_t age_seconds);

}  // namespace mavo_ui::format
