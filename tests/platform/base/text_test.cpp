#include <gtest/gtest.h>

#include "platform/base/fnv.h"
#include "platform/base/glib_error.h"
#include "platform/base/text.h"

namespace {

TEST(Text, FoldCaseTrimsUnicodeSpaceThenLowers) {
    struct Case {
        std::string_view input, folded;
    };
    const Case cases[] = {
        {"  \xc3\x84"
         "bC ",
         "\xc3\xa4"
         "bc"},                                      // "  ÄbC " -> "äbc"
        {"\xe2\x80\x83Lo-Fi\xe3\x80\x80", "lo-fi"},  // em space and ideographic space
        {"", ""},
        {"   ", ""},
        {"A\xff"
         "B",
         "a\xef\xbf\xbd"
         "b"},  // invalid byte replaced, never a crash
    };
    for (const auto& c : cases) EXPECT_EQ(mavo::text::fold_case(c.input), c.folded) << c.input;
}

TEST(Text, ControlCharactersIncludeC1) {
    EXPECT_TRUE(mavo::text::has_control_char("a\tb"));
    EXPECT_TRUE(mavo::text::has_control_char("a\x7f"));
    EXPECT_TRUE(mavo::text::has_control_char("a\xc2\x85"));  // U+0085
    EXPECT_FALSE(mavo::text::has_control_char("caf\xc3\xa9"));
}

TEST(Text, ControlCharactersAreReplacedOrDropped) {
    struct Case {
        std::string_view input;
        std::string_view replacement;
        bool keep_line_breaks;
        std::string_view expected;
    };
    const Case cases[] = {
        // Escape sequences go whole, whatever they introduce.
        {"\x1b]0;owned\x07title\x1b[2J", "\xef\xbf\xbd", false, "\xef\xbf\xbdtitle\xef\xbf\xbd"},
        {"\x1b[31mRED\x1b[0m", "", false, "RED"},
        {"\x1b[1;38;5;196mbold\x1b[m!", "", true, "bold!"},
        {"\x1b]8;;https://x.test\x1b\\link\x1b]8;;\x1b\\", "", false, "link"},
        {"\x1b(Bcharset \x1b"
         "cend",
         "", false, "charset end"},
        {"unterminated \x1b]0;title", "?", false, "unterminated ?"},
        {"lone \x1b", "?", false, "lone ?"},
        {std::string_view("a\0b\x7f"
                          "c",
                          5),
         "", false, "abc"},
        {"tab\tstays\nline", "?", false, "tab\tstays?line"},
        {"tab\tstays\nline\r", "", true, "tab\tstays\nline\n"},
        // Kept line breaks come out as line feeds, whichever form they came in.
        {"two\rthree\r\nfour\r\r\nfive", "?", true, "two\nthree\nfour\n\nfive"},
        {"two\rthree\r\nfour", "?", false, "two?three??four"},
        {"c1\xc2\x9b"
         "2J caf\xc3\xa9 \xc2\xa0",
         "", false, "c1 caf\xc3\xa9 \xc2\xa0"},  // CSI (U+009B) goes with its sequence, U+00A0 stays
        {"bad\xff", "", false, "bad\xef\xbf\xbd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mavo::text::replace_control_chars(c.input, c.replacement, c.keep_line_breaks), c.expected) << c.input;
}

// What the diagnostic modes print: nothing invisible that could hide or reorder text reaches the
// terminal, yet joined emoji and Persian words print whole.
TEST(Text, InvisibleFormatCharactersAreReplaced) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string flag_of_scotland = "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F";
    const Case cases[] = {
        {"\u202Eevil\u202C", "?evil?"},
        {"a\u2066b\u2069c\u2067d\u2068e", "a?b?c?d?e"},
        {"zero\u200Bwidth\u200C\u200D\u200E\u200F", "zero?width????"},
        {"line\u2028para\u2029bom\uFEFFmark\u061C", "line?para?bom?mark?"},
        {"soft\u00ADhyphen word\u2060joiner \u206Ashaping\u206F", "soft?hyphen word?joiner ?shaping?"},
        // Tags outside a flag spell text no one sees.
        {"tag\U000E0041\U000E0042\U000E007F smuggled \U000E0001", "tag??? smuggled ?"},
        // Joiners between visible characters stay: a pirate flag, a person bowing (after a skin
        // tone), an eye in a speech bubble (after a variation selector), a Persian word.
        {"\U0001F3F4\u200D\u2620\uFE0F", "\U0001F3F4\u200D\u2620\uFE0F"},
        {"\U0001F647\U0001F3FB\u200D\u2640\uFE0F", "\U0001F647\U0001F3FB\u200D\u2640\uFE0F"},
        {"\U0001F441\uFE0F\u200D\U0001F5E8\uFE0F", "\U0001F441\uFE0F\u200D\U0001F5E8\uFE0F"},
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        // A joiner at an edge, beside a space, in a run or beside something hidden only hides.
        {"\u200Dstart end\u200C", "?start end?"},
        {"a\u200D b \u200Cc", "a? b ?c"},
        {"a\u200D\u200Db a\u200C\u200D\u200Cb", "a??b a???b"},
        {"a\u200D\u00ADb", "a??b"},
        // A subdivision flag keeps the tags that spell it; tags that spell none go.
        {flag_of_scotland + " Scotland", flag_of_scotland + " Scotland"},
        {"\U0001F3F4\U000E0047\U000E0042\U000E0053\U000E007F", "\U0001F3F4????"},
        {"\U0001F3F4\U000E0067\U000E007F", "\U0001F3F4??"},
        {"\U0001F3F4\U000E0067\U000E0062\U000E0073 open", "\U0001F3F4??? open"},
        {"\U0001F3F4\U000E0061\U000E0062\U000E0063\U000E0064\U000E0065\U000E0066\U000E0067\U000E0068\U000E007F",
         "\U0001F3F4?????????"},
        // Neighbours of the set stay.
        {"\u200A\u2010\u2027\u202F\u2065\uFEFE\u061B caf\u00e9 \uFE0F\u034F",
         "\u200A\u2010\u2027\u202F\u2065\uFEFE\u061B caf\u00e9 \uFE0F\u034F"},
    };
    for (const auto& c : cases) EXPECT_EQ(mavo::text::replace_format_chars(c.input, "?"), c.expected) << c.input;
}

TEST(Text, LineBreaksBecomeSpacesOnOneLine) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"a\nb", "a b"},     {"a\r\nb", "a b"},      {"a\rb", "a b"},
        {"a\u2028b", "a b"}, {"a\u2029b\n", "a b "}, {"no break \u2027", "no break \u2027"},
        {"\r", " "},         {"end\u2028", "end "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mavo::text::on_one_line(c.input), c.expected) << c.input;
        EXPECT_EQ(mavo::text::has_line_break(c.input), c.input != c.expected) << c.input;
    }
}

TEST(Text, EmbeddedNulIsValidUtf8) {
    const std::string with_nul("a\0b", 3);
    EXPECT_TRUE(mavo::text::is_valid_utf8(with_nul));
    EXPECT_EQ(mavo::text::make_valid_utf8(with_nul), with_nul);
    EXPECT_EQ(mavo::text::make_valid_utf8(std::string("\xff\0\0b\xc3", 5)),
              std::string("\xef\xbf\xbd\0\0b\xef\xbf\xbd", 9));
}

TEST(Text, DebugQuoteEscapesWhatCannotBeReadPlainly) {
    struct Case {
        std::string_view input;
        std::string_view quoted;
    };
    const Case cases[] = {
        {"plain caf\xc3\xa9", "\"plain caf\xc3\xa9\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string_view("\0\x01\x7f", 3), R"("\0\u{1}\u{7f}")"},
        {"\xc2\x85", R"("\u{85}")"},
        {"\xc2\xa0", "\"\xc2\xa0\""},  // U+00A0 is printable
        {"x\xff", "\"x\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(mavo::text::debug_quote(c.input), c.quoted) << c.input;
}

TEST(Fnv, KnownVectors) {
    EXPECT_EQ(mavo::fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(mavo::fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(mavo::fnv1a_32(""), 0x811c9dc5U);
    EXPECT_EQ(mavo::fnv1a_32("a"), 0xe40c292cU);
}

// A title from outside must not reorder what is shown around it: "abc\u202Egnp.exe" would show
// as "abcexe.png".
TEST(Text, BidirectionalControlsAreDropped) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc\u202Egnp.exe", "abcgnp.exe"},
        {"\u202A\u202B\u202C\u202D\u202E", ""},
        {"x\u2066y\u2067z\u2068w\u2069", "xyzw"},
        {"\u200F\u200E\u061C marks stay", "\u200F\u200E\u061C marks stay"},
        {"\u2065\u206A\u2029\u202F neighbours stay", "\u2065\u206A\u2029\u202F neighbours stay"},
        {"עברית and العربية", "עברית and العربية"},
        {"cut \xE2\x80", "cut \xE2\x80"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mavo::text::without_bidi_controls(in), out) << in;
}

TEST(Text, CutToBytesKeepsWholeCharacters) {
    EXPECT_EQ(mavo::text::cut_to_bytes("short", 10), "short");
    EXPECT_EQ(mavo::text::cut_to_bytes("abcdef", 3), "abc…");
    EXPECT_EQ(mavo::text::cut_to_bytes("aé", 2), "a…") << "é is two bytes and does not fit";
    EXPECT_EQ(mavo::text::cut_to_bytes(std::string(1 << 20, 'x'), 100).size(), 100u + std::string("…").size());
}

TEST(Text, Utf8PrefixNeverSplitsACharacter) {
    const struct {
        std::string_view in;
        size_t max;
        std::string_view out;
    } cases[] = {
        {"short", 10, "short"},
        {"abcdef", 3, "abc"},
        {"a\xC3\xA9", 2, "a"},  // é needs both its bytes
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xF0\x9F\x8E\xAC!", 3, ""},  // a four-byte emoji first: nothing fits
        {"\xF0\x9F\x8E\xAC!", 4, "\xF0\x9F\x8E\xAC"},
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mavo::text::utf8_prefix(c.in, c.max), c.out) << c.in << " / " << c.max;
}

// A slot reused for a second call frees the first error (the leak check sees it otherwise).
TEST(GlibError, ReusedSlotKeepsOnlyTheNewestError) {
    mavo::GlibError error;
    EXPECT_FALSE(error);
    EXPECT_STREQ(error.message("none"), "none");
    g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_NOENT, "first");
    g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_ACCES, "second");
    ASSERT_TRUE(error);
    EXPECT_STREQ(error.message(), "second");
    EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_ACCES));
}

}  // namespace
