/*
 * Checks the text formatters against tables of inputs and the exact strings they must give. These
 * cover compact counts with K, M and B suffixes, clock-style durations and relative ages in words.
 * The uint64_t maximum is included to pin the behaviour at the top of the range.
 */
#include "platform/ui/format.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace mavo_ui::format;

struct CountCase {
    uint64_t count;
    const char* text;
};

// Below ten units one decimal is kept by truncation, so 1299 gives 1.2K. From ten up only whole
// units remain, so 15300 gives 15K. B is the largest suffix: the uint64_t maximum shows as
// 18446744073 billions.
TEST(CompactCount, CutsToOneDecimalBelowTenAndWholeUnitsAbove) {
    const CountCase cases[] = {
        {0, "0"},           {999, "999"},         {1000, "1K"},
        {1234, "1.2K"},     {1299, "1.2K"},  // cut, not rounded
        {9999, "9.9K"},     {10000, "10K"},       {15300, "15K"},
        {999999, "999K"},  // never "1000K"
        {1000000, "1M"},    {2500000, "2.5M"},    {41000000, "41M"},
        {1000000000, "1B"}, {1500000000, "1.5B"}, {std::numeric_limits<uint64_t>::max(), "18446744073B"},
    };
    for (const auto& c : cases) EXPECT_EQ(compact_count(c.count), c.text) << c.count;
}

TEST(Timecode, SwitchesToHoursAtOneHour) {
    // Minutes are not padded but seconds are. From 3600 on, hours lead and minutes gain a leading
    // zero, so 3661 gives 1:01:01.
    const CountCase cases[] = {
        {0, "0:00"},     {5, "0:05"},       {59, "0:59"},      {60, "1:00"},      {700, "11:40"},
        {3599, "59:59"}, {3600, "1:00:00"}, {3661, "1:01:01"}, {7200, "2:00:00"}, {36000, "10:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(timecode(c.count), c.text) << c.count;
}

TEST(Timecode, LargestValueDoesNotWrap) {
    // The maximum, 18446744073709551615 seconds, is 5124095576030431 hours and 15 seconds. Hours
    // grow without limit rather than rolling into days.
    EXPECT_EQ(timecode(std::numeric_limits<uint64_t>::max()), "5124095576030431:00:15");
}

TEST(Relative, PicksTheLargestWholeUnit) {
    const int64_t day = 86400;
    // Ages under 60 seconds, negative ones too, read as just now. Units step to weeks at 7 days,
    // months at 30 and years at 365, each count cut down, so 20 days is 2 weeks and 364 days is 12
    // months.
    const struct {
        int64_t age;
        const char* text;
    } cases[] = {
        {-30, "just now"},
        {0, "just now"},
        {59, "just now"},
        {60, "1 minute ago"},
        {125, "2 minutes ago"},
        {3600, "1 hour ago"},
        {5 * 3600, "5 hours ago"},
        {day, "1 day ago"},
        {3 * day, "3 days ago"},
        {7 * day, "1 week ago"},
        {20 * day, "2 weeks ago"},
        {30 * day, "1 month ago"},
        {364 * day, "12 months ago"},
        {365 * day, "1 year ago"},
        {3 * 365 * day, "3 years ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(relative(c.age), c.text) << c.age;
}

}  // namespace
