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
        {"5 million views", 5000000},
        {"1.2 thousand views", 1200},
        {"like this video along with 16,805 other people", 16805},
        {"—", std::nullopt},
        {"", std::nullopt},
        {"views", std::nullopt},
        // Past 64 bits a count is not clamped to another number: it is none.
        {"99999999999999999999999 views", std::nullopt},
        {"99,999,999,999,999,999,999,999 views", std::nullopt},
        {"99999999999999999999B views", std::nullopt},
        {"18446744073709551616 views", std::nullopt},
        {"18446744073.8B views", std::nullopt},
        {"18446744073709551615 views", UINT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_count(c.text), c.count) << c.text;
}

// A count in a form we do not read is no count at all: a wrong number is worse than none.
TEST(SiteTexts, CountsInOtherFormsAreReadWholeOrNotAtAll) {
    struct Case {
        std::string text;
        std::optional<uint64_t> count;
    };
    const Case cases[] = {
        // thousands grouped by any one separator
        {"10 000 000 views", 10000000},
        {"10\u00A0000\u00A0000 views", 10000000},  // no-break spaces
        {"10\u202F000 views", 10000},              // narrow no-break space
        {"10'000'000 views", 10000000},
        {"10\u2019000 views", 10000},
        {"1.234.567 views", 1234567},
        {"10,226 watching now", 10226},
        {"6 waiting", 6},
        {"50+ videos", 50},
        // separators that do not group thousands
        {"1,234.567 views", std::nullopt},
        {"1 234,567 views", std::nullopt},
        {"1234,567 views", std::nullopt},
        {"1,2M views", std::nullopt},
        {"1.5 views", std::nullopt},
        // forms of other languages and other kinds of numbers
        {"10 Mio. Aufrufe", std::nullopt},
        {"10 mil visualizaciones", std::nullopt},
        {"1e7 views", std::nullopt},
        {"-5 views", std::nullopt},
        {"\u22125 views", std::nullopt},
        {"x2 views", std::nullopt},
        {"1.234M views", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_count(c.text), c.count) << c.text;
}

TEST(SiteTexts, DurationsReadMinutesAndHoursAndRefuseTheRest) {
    struct Case {
        std::string text;
        std::optional<uint32_t> seconds;
    };
    const Case cases[] = {
        {"1:02:03", 3723},
        {"2:16", 136},
        {"0:05", 5},
        {" 12:00 ", 720},
        {"100:00:00", 360000},
        {"LIVE", std::nullopt},
        {"SHORTS", std::nullopt},
        {"45", std::nullopt},
        {"1:2", std::nullopt},
        {"1:60", std::nullopt},
        {"1::00", std::nullopt},
        {"1:00:00:00", std::nullopt},
        {"999999999:00:00", std::nullopt},  // past 2^32 seconds
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_duration(c.text), c.seconds) << c.text;
}

}  // namespace
