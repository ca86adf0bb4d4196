/*
 * Tests the text helpers that show and parse catalogue data: compact counts and meta lines,
 * timecodes, case folding, reko deep links, reply ids, site link normalisation and creator
 * addresses, video ids taken from links, date checking, and the display title and debug rendering
 * of records. Each test is a table of inputs with their exact expected output, where std::nullopt
 * means the helper refuses the input.
 */
#include "model/text_format.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "model/records.h"

namespace reko {
namespace {

TEST(TextHelpers, CountsWrapTheCompactCount) {
    // Counts shorten to the compact form, e.g. 842000 to 842K and 22300000 to 22M with the
    // fraction dropped; a count of one still reads "1 subscribers".
    EXPECT_EQ(format_views(0), "0 views");
    EXPECT_EQ(format_views(842000), "842K views");
    EXPECT_EQ(format_subscribers(0), std::nullopt);  // creators without a count show no count line
    EXPECT_EQ(format_subscribers(1), "1 subscribers");
    EXPECT_EQ(format_subscribers(22300000), "22M subscribers");
}

// What a count counts is said with it; a count the source did not give (0) is left out, and so is
// a blank date, so nothing dangles.
TEST(TextHelpers, MetaLineNamesWhatTheCountCountsAndLeavesOutWhatIsUnknown) {
    struct Case {
        uint64_t views;
        Audience audience;
        std::string published;
        std::string line;
    };
    // The audience picks the word views, watching or waiting, and 1234 shows as 1.2K; a zero count
    // drops both the number and its separator, so zero waiting leaves only the date, and a date of
    // blanks counts as empty, giving an empty line.
    const Case cases[] = {
        {1234, Audience::Views, "2 days ago", "1.2K views • 2 days ago"},
        {10226, Audience::Watching, "Started streaming on 4 Jun 2026",
         "10K watching • Started streaming on 4 Jun 2026"},
        {927, Audience::Watching, "", "927 watching"},
        {6, Audience::Waiting, "Scheduled for Feb 28, 2023", "6 waiting • Scheduled for Feb 28, 2023"},
        {0, Audience::Waiting, "Scheduled for Feb 28, 2023", "Scheduled for Feb 28, 2023"},
        {0, Audience::Views, "  ", ""},
    };
    for (const Case& c : cases) {
        Video v;
        v.views = c.views;
        v.audience = c.audience;
        v.published = c.published;
        EXPECT_EQ(video_meta_line(v), c.line) << c.line;
    }
}

// Negative, NaN and minus infinity show 0:00; fractions are cut, not rounded, so 59.9 is 0:59 and
// 3600.99 is 1:00:00. Infinity and 1e30 give the same text, 5124095576030431 hours and 15 seconds,
// which is 18446744073709551615 seconds, the largest uint64_t value, so large inputs clamp to that
// count.
TEST(TextHelpers, DurationClampsBeforeTheTimecode) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {-5.0, "0:00"},
        {std::nan(""), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
        {59.9, "0:59"},
        {1620, "27:00"},
        {3600.99, "1:00:00"},
        {std::numeric_limits<double>::infinity(), "5124095576030431:00:15"},
        {1e30, "5124095576030431:00:15"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
}

// Trimming covers Unicode spaces as well as ASCII ones, lowering covers non-ASCII letters, and an
// invalid byte comes out as U+FFFD.
TEST(TextHelpers, FoldCaseTrimsUnicodeSpaceThenLowers) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  \xC3\x84"
         "bC ",
         "\xC3\xA4"
         "bc"},                                // "  ÄbC " -> "äbc"
        {"\xE2\x80\x83Jazz\xC2\xA0", "jazz"},  // em space and no-break space
        {"", ""},
        {"A \xff B", "a \xEF\xBF\xBD b"},  // invalid byte replaced, never a crash
    };
    for (const auto& c : cases) EXPECT_EQ(fold_case(c.in), c.out) << c.in;
}

TEST(TextHelpers, DeepLinksRoundTripAndParseExactly) {
    // A link is the scheme, the kind and the id joined by slashes.
    EXPECT_EQ(watch_deep_link("vid_donut"), "reko://watch/vid_donut");
    EXPECT_EQ(channel_deep_link("ch_metal"), "reko://channel/ch_metal");

    const struct {
        const char* text;
        std::optional<std::string> watch;
        std::optional<std::string> channel;
    } cases[] = {
        {"reko://watch/abc", "abc", std::nullopt},
        {"reko://watch/", "", std::nullopt},
        {"reko://channel/ch_metal", std::nullopt, "ch_metal"},
        {" reko://watch/abc", std::nullopt, std::nullopt},  // no trimming
        {"REKO://watch/abc", std::nullopt, std::nullopt},   // no case folding
        {"reko://watch", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    // Parsing is an exact prefix match: an empty id after the slash is accepted, while leading
    // space, an uppercase scheme or a missing slash are refused, and a watch link is never read as
    // a channel link.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_watch_link(c.text), c.watch) << c.text;
        EXPECT_EQ(parse_channel_link(c.text), c.channel) << c.text;
    }
}

TEST(TextHelpers, ReplyIdHashesCommentSeparatorAndText) {
    // The expected text pins the hash and its hex rendering, so changing either breaks this line.
    EXPECT_EQ(reply_id("abc", "abc"), "reply-918713a4feedd654");
    EXPECT_EQ(reply_id("abc", "abc"), reply_id("abc", "abc"));
    // Without the separator byte both would hash "abcabc".
    EXPECT_NE(reply_id("ab", "cabc"), reply_id("abca", "bc"));
    // Small hashes keep their leading zeros.
    EXPECT_EQ(reply_id("", "").size(), std::string("reply-").size() + 16);
}

TEST(TextHelpers, NormalizeVideoLinkMapsEveryHostFormOntoTheBareHost) {
    const std::string bare = "https://youtube.com/";
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"https://m.youtube.com/watch?v=abc", bare + "watch?v=abc"},
        {"https://www.youtube.com/@quietloops", bare + "@quietloops"},
        {"https://youtube.com/channel/UC123", bare + "channel/UC123"},
        {"  https://m.youtube.com/watch?v=abc \n", bare + "watch?v=abc"},
        {bare + std::string(232, 'a'), bare + std::string(232, 'a')},
        {bare, std::nullopt},
        {bare + std::string(233, 'a'), std::nullopt},
        {bare + "watch?v=a\tb", std::nullopt},
        {bare + "watch?v=a\x7f"
                "b",
         std::nullopt},
        {bare + "watch?v=a\xC2\x85"
                "b",
         std::nullopt},                         // C1 control
        {bare + "watch?v=\xff", std::nullopt},  // not UTF-8
        {"http://youtube.com/watch?v=abc", std::nullopt},
        {"https://music.youtube.com/watch?v=abc", std::nullopt},
        {"https://YOUTUBE.com/watch?v=abc", std::nullopt},
        {"https://example.com/watch?v=abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_video_link(c.in), c.out) << c.in;
}

// A device resolves a creator only from the site's own address, and every form it may send back
// names the one creator.
TEST(TextHelpers, ACreatorsNameInEachFormHasOneAddressAndOneKey) {
    // The id is UC plus 22 characters; a bare id or handle gets a www link built for it, site
    // links are rewritten to the www host keeping path and query, and the key is the id, the
    // lowercased handle, or otherwise the text itself, as with the /c/ link that still gets an
    // address.
    const std::string id = "UC0123456789abcdefghij_-";
    const struct {
        std::string name;
        std::optional<std::string> link;
        std::string key;
    } cases[] = {
        {id, "https://www.youtube.com/channel/" + id, id},
        {"https://youtube.com/channel/" + id, "https://www.youtube.com/channel/" + id, id},
        {"https://m.youtube.com/channel/" + id + "/videos?view=0",
         "https://www.youtube.com/channel/" + id + "/videos?view=0", id},
        {"@Quiet.Loops", "https://www.youtube.com/@Quiet.Loops", "@quiet.loops"},
        {"https://www.youtube.com/@Quiet.Loops/videos", "https://www.youtube.com/@Quiet.Loops/videos", "@quiet.loops"},
        {"https://youtube.com/c/Legacy", "https://www.youtube.com/c/Legacy", "https://youtube.com/c/Legacy"},
        // Not an id, a handle or an address of the site: no address, and the text is its own key.
        {"UCshort", std::nullopt, "UCshort"},
        {"ch_a", std::nullopt, "ch_a"},
        {"@", std::nullopt, "@"},
        {"@bad handle", std::nullopt, "@bad handle"},
        {"https://example.com/@x", std::nullopt, "https://example.com/@x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(creator_link(c.name), c.link) << c.name;
        EXPECT_EQ(creator_key(c.name), c.key) << c.name;
    }
}

TEST(TextHelpers, VideoIdFromLinkReadsOnlyLinksToAVideo) {
    // Ids come from a v parameter anywhere in the query, a youtu.be path, a shorts path or a reko
    // watch link, ending at &, ? or #, with surrounding spaces trimmed; bare ids, watch links with
    // no or empty v, ids holding slashes, creator pages, other hosts and plain http give nothing.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"  https://m.youtube.com/watch?feature=share&v=a-b_c&t=3  ", "a-b_c"},
        {"https://youtube.com/watch?v=abc#t=10", "abc"},
        {"https://youtu.be/xyz123?si=q", "xyz123"},
        {"https://www.youtube.com/shorts/short_1", "short_1"},
        {"reko://watch/vid_2", "vid_2"},
        {"vid_2", std::nullopt},                                   // an id, not a link
        {"https://www.youtube.com/watch?list=PL1", std::nullopt},  // no video
        {"https://www.youtube.com/watch?v=", std::nullopt},
        {"https://www.youtube.com/watch?v=a/../b", std::nullopt},
        {"https://www.youtube.com/@creator", std::nullopt},
        {"https://evil.example/watch?v=abc", std::nullopt},
        {"http://www.youtube.com/watch?v=abc", std::nullopt},
    };
    for (const auto& [link, id] : cases) EXPECT_EQ(video_id_from_link(link), id) << link;
    // A 65-character youtu.be id is refused.
    EXPECT_EQ(video_id_from_link("https://youtu.be/" + std::string(65, 'a')), std::nullopt);
}

// A publication text names a day the calendar has, or shows no date at all; texts that name no
// date pass unchanged.
TEST(TextHelpers, ImpossibleDatesShowNoDate) {
    // Days are checked against month lengths and leap years, including the century rule that makes
    // 1900 invalid and 2000 valid, also inside longer sentences, with full month names, lowercase
    // without a comma and as eight-digit runs; a three-digit day, an unknown month word, relative
    // times and a space-padded digit run pass unchanged.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Feb 29, 2024", "Feb 29, 2024"},
        {"Feb 30, 2024", ""},
        {"Feb 29, 2023", ""},
        {"Feb 29, 1900", ""},
        {"Feb 29, 2000", "Feb 29, 2000"},
        {"Apr 31, 2024", ""},
        {"Dec 31, 2024", "Dec 31, 2024"},
        {"Jan 0, 2024", ""},
        {"Premiered Feb 30, 2024", ""},
        {"Streamed live on September 31, 2023", ""},
        {"Streamed live on September 30, 2023", "Streamed live on September 30, 2023"},
        {"feb 30 2024", ""},
        {"20240230", ""},
        {"99999999", ""},
        {"-1000101", ""},
        {" +20240229", ""},
        {"-", "-"},
        {" 20240229 ", " 20240229 "},
        {"3 days ago", "3 days ago"},
        {"Mayday 31, 2024", "Mayday 31, 2024"},
        {"Feb 300, 2024", "Feb 300, 2024"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(reko::shown_date_text(text), shown) << text;
}

// A present community title replaces the site's title only when asked for; otherwise, or without
// one, the site's title is shown.
TEST(Records, DisplayTitlePrefersAKnownCommunityTitleOnlyWhenAsked) {
    const struct {
        std::optional<std::string> community;
        bool use_community;
        const char* shown;
    } cases[] = {
        {"Plain title", true, "Plain title"},
        {"Plain title", false, "SHOUTING TITLE!!"},
        {std::nullopt, true, "SHOUTING TITLE!!"},
        {"", true, ""},  // a present but empty community title still wins
    };
    for (const auto& c : cases) {
        Video v;
        v.title = "SHOUTING TITLE!!";
        v.dearrow_title = c.community;
        EXPECT_EQ(v.display_title(c.use_community), c.shown);
    }
}

// Debug text lists fields in declaration order with strings quoted and escaped, floats with a
// decimal point, optional values as Some(...) and lists in brackets.
TEST(Records, DebugRenderingNamesEveryFieldInOrder) {
    EXPECT_EQ(debug_string(Segment{SponsorCategory::MusicOfftopic, 0, 18.5, -3}),
              "Segment { category: MusicOfftopic, start: 0.0, end: 18.5, votes: -3 }");

    Comment c;
    c.author = "say \"hi\"";
    c.initials = "SH";
    c.text = "line\nbreak\\";
    c.likes = 7;
    c.time_ago = "now";
    c.pinned = true;
    EXPECT_EQ(debug_string(c),
              "Comment { author: \"say \\\"hi\\\"\", initials: \"SH\", text: \"line\\nbreak\\\\\", likes: 7, "
              "time_ago: \"now\", pinned: true, hearted: false, replies: 0 }");

    Channel ch;
    ch.id = "ch";
    EXPECT_EQ(debug_string(ch),
              "Channel { id: \"ch\", name: \"\", handle: \"\", subscribers: 0, verified: false, description: \"\", "
              "seed: \"\", avatar_url: \"\", banner_url: \"\" }");

    Video v;
    v.id = "v";
    v.dearrow_title = "t";
    v.sponsor = {Segment{SponsorCategory::Intro, 0, 1, 2}};
    const std::string text = debug_string(v);
    EXPECT_TRUE(text.starts_with("Video { id: \"v\", title: \"\", dearrow_title: Some(\"t\"), channel_id: \"\""))
        << text;
    EXPECT_TRUE(
        text.ends_with("sponsor: [Segment { category: Intro, start: 0.0, end: 1.0, votes: 2 }], comments: [], "
                       "live: false, audience: Views }"))
        << text;
}

}  // namespace
}  // namespace reko
