// The pull reader that payloads and invites are read with: as strict as a full parser about what
// is JSON, checked case by case and against a full parser on damaged payloads, and never quoting
// the text it reads in an error.

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <random>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "freed_memory.h"
#include "sync/grayjay_records.h"
#include "sync/json_pull.h"

namespace reko {
namespace {

// Reads any one value and nothing after it.
bool reads_as_json(std::string_view text) {
    json_pull::Reader in(text);
    return in.skip() && in.finish();
}

TEST(JsonPull, ReadsWhatIsJsonAndRefusesWhatIsNot) {
    struct Case {
        const char* name;
        std::string text;
        bool json;
    };
    const std::string deep_enough = std::string(json_pull::k_max_depth, '[') + std::string(json_pull::k_max_depth, ']');
    const std::string too_deep = "[" + deep_enough + "]";
    const Case cases[] = {
        {"every kind of value", R"({"a":[1,-0,2.5e-3,true,false,null,"x",{}],"b":{"c":[]}})", true},
        {"white space around", " \t\r\n[ 1 , 2 ]\n", true},
        {"escapes and a surrogate pair", R"(["\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"])", true},
        {"nesting at the limit", deep_enough, true},
        {"nesting past the limit", too_deep, false},
        {"trailing comma in a list", "[1,]", false},
        {"trailing comma in a map", R"({"a":1,})", false},
        {"missing comma", "[1 2]", false},
        {"key without quotes", "{a:1}", false},
        {"unclosed list", "[1", false},
        {"text after the value", "[] []", false},
        {"nothing", "", false},
        {"leading zero", "[01]", false},
        {"bare minus", "[-]", false},
        {"fraction without digits", "[1.]", false},
        {"exponent without digits", "[1e]", false},
        {"control character in a string", "[\"a\x01\"]", false},
        {"invalid UTF-8", "[\"\xff\xfe\"]", false},
        {"overlong UTF-8", "[\"\xc0\xaf\"]", false},
        {"lone high surrogate", R"(["\ud83d"])", false},
        {"lone low surrogate", R"(["\ude00"])", false},
        {"unknown escape", R"(["\x41"])", false},
        {"short unicode escape", R"(["\u12"])", false},
        {"misspelled literal", "[nul]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reads_as_json(c.text), c.json) << c.name;
        if (c.text != too_deep) {  // the full parser sets no depth limit
            EXPECT_EQ(nlohmann::json::accept(c.text), c.json) << "the full parser disagrees: " << c.name;
        }
    }
}

// Written as escapes, so the text read holds the secret only where the reader decodes it.
std::string escaped(std::string_view plain) {
    std::string out;
    for (const char c : plain) out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    return out;
}

TEST(JsonPull, StringsAreUnescapedIntoTheirOwnBuffer) {
    json_pull::Reader in(R"("caf\u00e9 \ud83d\ude00 \"q\" a\/b")");
    std::string out = "kept:";
    ASSERT_TRUE(in.read_string(out));
    EXPECT_EQ(out, "kept:café 😀 \"q\" a/b");

    // A secret is decoded into one buffer, reserved before the first byte is written: a buffer
    // that grew on the way would leave the secret's beginning behind in the blocks it let go.
    const std::string secret = "pairing-secret-0123456789-abcdefghijklmnopqrstuvwxyz-0123456789";
    const std::string text = "\"" + escaped(secret) + "\"";
    std::string code = "code:";
    size_t found = 0;
    {
        json_pull::Reader secret_in(text);
        test_support::FreedMemoryWatch watch({std::string_view(secret).substr(0, 16)});
        ASSERT_TRUE(secret_in.read_string(code));
        found = watch.found();
    }
    EXPECT_EQ(code, "code:" + secret);
    EXPECT_EQ(found, 0u) << "blocks holding the secret were freed while it was read";
    ::explicit_bzero(code.data(), code.size());
}

// The invite's pairing code: read into its own buffer, which never moves, whatever its length.
TEST(JsonPull, APairingCodeLeavesNoCopyBehind) {
    for (const size_t length : {8u, 31u, 33u, 200u, 1000u}) {
        SCOPED_TRACE(length);
        std::string secret(length, 'x');
        for (size_t i = 0; i < length; ++i) secret[i] = "S3cr7Kq9"[i % 8];
        secret.replace(0, 8, "Zq7-code");
        const std::string invite =
            fmt::format(R"({{"publicKey":"k","addresses":["10.0.0.2"],"port":1,"pairingCode":"{}"}})", escaped(secret));
        size_t found = 0;
        auto read = [&] {
            test_support::FreedMemoryWatch watch({std::string_view(secret).substr(0, 8)});
            auto info = read_device_info(invite);
            found = watch.found();
            return info;
        }();
        ASSERT_TRUE(read) << read.error();
        ASSERT_TRUE(read->pairing_code);
        EXPECT_EQ(*read->pairing_code, secret);
        EXPECT_EQ(found, 0u) << "blocks holding the pairing code were freed while the invite was read";
        ::explicit_bzero(read->pairing_code->data(), read->pairing_code->size());
    }
}

TEST(JsonPull, IntegersKeepToSixtyFourBits) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Case& c : cases) {
        json_pull::Reader in(c.text);
        auto value = in.read_i64();
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_EQ(*value, *c.value) << c.text;
        }
    }
}

TEST(JsonPull, DamagedPayloadsAreJudgedAsAFullParserJudgesThem) {
    const std::string history =
        R"([{"video":{"url":"https://youtu.be/a\u00e9","name":"x"},"position":12},{"video":null},{"date":[1,2.5e3,true]}])";
    std::mt19937 random(20240611);
    const std::string alphabet = "{}[],:\"\\u0aE.-+ tfn\x01\xc3\xa9\xff";
    for (int round = 0; round < 20000; ++round) {
        std::string text = history;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % text.size();
            switch (random() % 3) {
                case 0:
                    text[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    text.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
            }
            if (text.empty()) text = "[";
        }
        ASSERT_EQ(reads_as_json(text), nlohmann::json::accept(text)) << text;
        // Both ways of reading a history agree on what they accept and what they keep.
        auto full = read_history_list(text);
        auto links = read_history_urls(text);
        ASSERT_EQ(full.has_value(), links.has_value()) << text;
        if (full) {
            EXPECT_EQ(history_urls(*full), *links) << text;
        }
    }
}

TEST(JsonPull, ErrorsNameTheFieldButNeverQuoteTheText) {
    const std::string invite = R"({"publicKey":"k","addresses":["10.9.8.7"],"port":1,"pairingCode":918273645})";
    auto read = read_device_info(invite);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "`pairingCode`: invalid type, expected a string");
    for (const char* quoted : {"918273645", "10.9.8.7"}) EXPECT_EQ(read.error().find(quoted), std::string::npos);
}

}  // namespace
}  // namespace reko
