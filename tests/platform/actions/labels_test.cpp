/*
 * Table tests for two label helpers. display_label turns each control character, including DEL and
 * the C1 ones, into a space, repairs invalid UTF-8 and cuts anything over 160 characters to 160
 * plus an ellipsis. humanize_identifier splits camel, snake and kebab case into a sentence whose
 * first word alone is capitalised.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/actions/labels.h"

namespace mavo_actions {
namespace {

// Returns n copies of unit; with a two-byte unit such as "é" the result has n characters but 2n
// bytes.
std::string repeat(std::string_view unit, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
}

TEST(DisplayLabel, ReplacesControlsAndCutsAt160Characters) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    // The limit is in characters: 161 copies of "é" (322 bytes) keep 160 of them, and U+00A0
    // passes through because it is not a control.
    const Case cases[] = {
        {"plain", "Jazz at noon", "Jazz at noon"},
        {"tab and newline", "a\tb\nc", "a b c"},
        {"delete",
         "a\x7f"
         "b",
         "a b"},
        {"C1 next line U+0085",
         "a\xc2\x85"
         "b",
         "a b"},
        {"U+00A0 is not a control",
         "a\xc2\xa0"
         "b",
         "a\xc2\xa0"
         "b"},
        {"exactly 160 stays whole", repeat("x", 160), repeat("x", 160)},
        {"161 keeps 160 and an ellipsis", repeat("x", 161), repeat("x", 160) + "…"},
        {"counts characters, not bytes", repeat("é", 161), repeat("é", 160) + "…"},
        {"invalid UTF-8 is repaired",
         "a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_label(c.in), c.want) << c.name;
}

TEST(HumanizeIdentifier, ReadsIdentifiersAsSentences) {
    struct Case {
        const char* in;
        const char* want;
    };
    // A run of capitals before a capitalised word stays one word, so "HTTPServer" gives "HTTP
    // server", and an empty identifier gives an empty string.
    const Case cases[] = {
        {"SetVideoLiked", "Set video liked"}, {"set_video_liked", "Set video liked"},
        {"play-pause", "Play pause"},         {"LegacyMigrationComplete", "Legacy migration complete"},
        {"HTTPServer", "HTTP server"},        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(humanize_identifier(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace mavo_actions
