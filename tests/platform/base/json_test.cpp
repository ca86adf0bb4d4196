/*
 * Tests the JSON wrapper's parse and write and its typed readers. parse must take exactly one
 * value, bound the nesting depth, reject invalid UTF-8 and keep duplicate keys in order, and write
 * must cope with invalid UTF-8. as_u64 and the variant readers must refuse bad shapes with fixed
 * error texts. The variant test calls read_variant first, then expect_unit or Fields::read
 * depending on which member matched.
 */
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "platform/base/json.h"

using mavo::json::Json;

namespace {

TEST(Json, ParseRefusesWhatIsNotOneValue) {
    struct Case {
        std::string_view input;
        bool ok;
    };
    // Refused are trailing text after a complete value, a second value, empty input, a truncated
    // object and a trailing comma.
    const Case cases[] = {
        {R"({"a":1})", true},    {"  [1,2]\n", true}, {R"({"a":1} x)", false},
        {R"({"a":1}{})", false}, {"", false},         {"{\"a\":\"\xff\"}", false},  // invalid UTF-8 inside a string
        {R"({"a":)", false},     {"[1,]", false},
    };
    for (const auto& c : cases) {
        auto r = mavo::json::parse(c.input);
        EXPECT_EQ(r.has_value(), c.ok) << c.input;
    }
}

TEST(Json, ParseBoundsNesting) {
    std::string deep(200, '[');
    deep += std::string(200, ']');
    // 200 nested arrays go beyond the default depth limit but fit within an explicit limit of 256.
    EXPECT_FALSE(mavo::json::parse(deep).has_value());
    EXPECT_TRUE(mavo::json::parse(deep, 256).has_value());
}

TEST(Json, ParseKeepsDuplicateKeysAndWriteKeepsOrder) {
    auto r = mavo::json::parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(r.has_value());
    // A size of 3 shows the duplicate "b" is kept as its own member, not merged.
    EXPECT_EQ(r->size(), 3u);
    EXPECT_EQ(mavo::json::write(*r), R"({"b":1,"a":2,"b":3})");
}

TEST(Json, WriteNeverThrowsOnInvalidUtf8) {
    Json j = Json::object();
    j["t"] = std::string(
        "a\xff"
        "b");
    std::string out = mavo::json::write(j);
    // The output parses back, so write must have turned the 0xff byte into valid text instead of
    // copying it.
    EXPECT_TRUE(mavo::json::parse(out).has_value()) << out;
}

TEST(Json, UnsignedReadsRefuseNegativeAndFractional) {
    struct Case {
        std::string_view input;
        bool ok;
        std::string_view error;
    };
    // The largest value, 2^64-1, is accepted, while a string holding digits is refused, not
    // converted.
    const Case cases[] = {
        {"5", true, ""},
        {"18446744073709551615", true, ""},
        {"-1", false, "invalid value: integer `-1`, expected u64"},
        {"1.5", false, "invalid type: floating point `1.5`, expected u64"},
        {"\"7\"", false, "invalid type: string \"7\", expected u64"},
        {"true", false, "invalid type: boolean `true`, expected u64"},
    };
    for (const auto& c : cases) {
        auto v = mavo::json::parse(c.input);
        ASSERT_TRUE(v.has_value()) << c.input;
        auto r = mavo::json::as_u64(*v);
        EXPECT_EQ(r.has_value(), c.ok) << c.input;
        if (!c.ok) {
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// Names match case-sensitively, as the "plain" case shows, and the index follows array order, so
// Plain is 0 and Pair is 1.
constexpr std::array<std::string_view, 3> k_members = {"Plain", "Pair", "One"};
constexpr std::array<std::string_view, 2> k_pair_fields = {"id", "on"};

TEST(Json, VariantsAndFields) {
    struct Case {
        std::string_view input;
        std::string_view error;  // empty when accepted
    };
    // A struct variant is accepted as an object, in any key order and with unknown keys ignored,
    // or as an array of exactly two elements in field order; a unit variant may be a bare string
    // or an object with a null value.
    const Case cases[] = {
        {R"("Plain")", ""},
        {R"({"Plain":null})", ""},
        {R"("plain")", "unknown variant `plain`, expected one of `Plain`, `Pair`, `One`"},
        {R"({"Pair":{"id":"x","on":true}})", ""},
        {R"({"Pair":{"on":true,"extra":1,"id":"x"}})", ""},
        {R"({"Pair":["x",true]})", ""},
        {R"({"Pair":["x"]})", "invalid length 1, expected struct variant E::Pair with 2 elements"},
        {R"({"Pair":["x",true,1]})", "invalid length 3, expected struct variant E::Pair with 2 elements"},
        {R"({"Pair":{"id":"x","on":true,"on":false}})", "duplicate field `on`"},
        {R"({"Pair":{"id":"x"}})", "missing field `on`"},
        {R"({"Pair":"x"})", "invalid type: string \"x\", expected struct variant E::Pair"},
        {R"("Pair")", "invalid type: unit variant, expected struct variant E::Pair"},
        {"7", "invalid type: integer `7`, expected enum E"},
    };
    for (const auto& c : cases) {
        auto j = mavo::json::parse(c.input);
        ASSERT_TRUE(j.has_value()) << c.input;
        std::string error;
        auto v = mavo::json::read_variant(*j, k_members, "E");
        // Plain (index 0) must carry no content, and Pair (index 1) is read as a struct with its
        // two fields; no case matches One, so index 2 gets no further check.
        if (!v) {
            error = v.error();
        } else if (v->index == 0) {
            auto u = mavo::json::expect_unit(*v);
            if (!u) error = u.error();
        } else if (v->index == 1) {
            auto f = mavo::json::Fields::read(*v, "struct variant E::Pair", k_pair_fields);
            if (!f) error = f.error();
        }
        EXPECT_EQ(error, c.error) << c.input;
    }
}

}  // namespace
