/*
 * Formats numbers for display with fmt. Counts take the largest unit they reach, and seconds split
 * into clock fields. Ages take the largest calendar step they reach, each found by scanning a
 * table ordered largest first.
 */
#include "platform/ui/format.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace mavo_ui::format {
namespace {

struct Unit {
    uint64_t size;
    char suffix;
};

constexpr std::array<Unit, 3> k_count_units = {{{1'000'000'000, 'B'}, {1'000'000, 'M'}, {1'000, 'K'}}};

struct AgeStep {
    int64_t seconds;
    std::string_view singular;
    std::string_view plural;
};

constexpr int64_t k_minute = 60;
constexpr int64_t k_hour = 60 * k_minute;
constexpr int64_t k_day = 24 * k_hour;
constexpr int64_t k_week = 7 * k_day;
constexpr int64_t k_month = 30 * k_day;
constexpr int64_t k_year = 365 * k_day;

// Largest step first; an age takes the first step it reaches.
constexpr std::array<AgeStep, 6> k_age_steps = {{
    {k_year, "year", "years"},
    {k_month, "month", "months"},
    {k_week, "week", "weeks"},
    {k_day, "day", "days"},
    {k_hour, "hour", "hours"},
    {k_minute, "minute", "minutes"},
}};

}  // namespace

std::string compact_count(uint64_t count) {
    for (const Unit& unit : k_count_units) {
        if (count < unit.size) continue;
        // Tenths of the unit, cut not rounded: 1234 gives 12 and reads 1.2K; 15300 gives 153, too
        // many digits for a decimal, and reads 15K; 2000 gives 20, whose zero tenth is dropped, so
        // 2K.
        uint64_t tenths = count / (unit.size / 10);
        if (tenths < 100 && tenths % 10 != 0) return fmt::format("{}.{}{}", tenths / 10, tenths % 10, unit.suffix);
        return fmt::format("{}{}", count / unit.size, unit.suffix);
    }
    return fmt::format("{}", count);
}

// Example: 3725 seconds reads 1:02:05, and 65 reads 1:05.
std::string timecode(uint64_t seconds) {
    uint64_t hours = seconds / 3600;
    uint64_t minutes = seconds / 60 % 60;
    uint64_t secs = seconds % 60;
    if (hours > 0) return fmt::format("{}:{:02}:{:02}", hours, minutes, secs);
    return fmt::format("{}:{:02}", minutes, secs);
}

// A month counts as 30 days and a year as 365, so 40 days reads 1 month ago. Anything under 60
// seconds, negative ones included, falls through to just now.
std::string relative(int64_t age_seconds) {
    for (const AgeStep& step : k_age_steps) {
        if (age_seconds < step.seconds) continue;
        int64_t n = age_seconds / step.seconds;
        return fmt::format("{} {} ago", n, n == 1 ? step.singular : step.plural);
    }
    return "just now";
}

}  // namespace mavo_ui::format
