#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/site/texts.h"

namespace {

using mavo_site::parse_count;
using mavo_site::parse_duration;

TEST(SiteTexts, CountsReadEveryFormTheSiteWrites) {
    struct Case {
        std::string text;
        std::optional<uint64_t> count;
    };
    const Case cases[] = {
        {"1,234 views", 1234},
        {"1,055,622 views", 1055622},
        {"1.2M views", 1200000},
        {"1.2m views", 1200000},  // lower-case abbreviations since 2025
        {"45k views", 45000},
        {"2.18m subscribers", 2180000},
        {"1.15B views", 1150000000},
        {"No views", 0},
        {"no comments", 0},
        {"1 subscriber", 1},
        {"3 subscribers", 3},
        {"5 million views", 5},  // a word, not a suffix
        {"like this video along with 16,805 other people", 16805},
        {"—", std::nullopt},
        {"", std::nullopt},
        {"views", std::nullopt},
        {"99999999999999999999999 views", UINT64_MAX},  // saturates instead of wrapping
        {"99999999999999999999B views", UINT64_MAX},
        {"18446744073709551615 views", UINT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_count(c.text), c.count) << c.text;
}

TEST(SiteTexts, DurationsReadMinutesAndHoursAndRefuseTheRest) {
    struct Case {
        std::string text;
        std::optional<uint32_t> seconds;
    };
    const Case cases[] = {
        {"1:02:03", 3723},   {"2:16", 136},        {"0:05", 5},          {" 12:00 ", 720},
        {"100:00:00", 360000}, {"LIVE", std::nullopt}, {"SHORTS", std::nullopt}, {"45", std::nullopt},
        {"1:2", std::nullopt}, {"1:60", std::nullopt}, {"1::00", std::nullopt}, {"1:00:00:00", std::nullopt},
        {"999999999:00:00", std::nullopt},  // past 2^32 seconds
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_duration(c.text), c.seconds) << c.text;
}

}  // namespace
