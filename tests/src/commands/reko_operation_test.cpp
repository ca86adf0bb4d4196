/*
 * Tests how RekoOperation is written to JSON, read back from JSON and printed in debug form. Each
 * member must serialize to one exact string, parse back to an equal value and serialize to the
 * same string again. Tolerant alternative inputs are accepted, and malformed inputs must fail with
 * the reader's exact error text. decode_operation only takes its own kind string and returns a
 * nested result. The outer layer says whether the kind matched, and the inner layer holds the
 * operation or the error. Pairing invites never appear in debug output or in decode errors, though
 * the JSON still carries them.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commands/reko_operation.h"

using reko::RekoOperation;
using reko::Route;

namespace {

// Turns success and failure into one string so that a table of expected errors can be compared
// directly. An input that parses by mistake shows up as "<accepted: …>" with its debug form, which
// makes the failed assertion readable, and error() is never called on a value.
std::string decode_error(std::string_view input) {
    auto r = reko::reko_operation_from_json(input);
    return r ? std::string("<accepted: ") + r->fmt() + ">" : r.error();
}

// Members with no fields are written as a bare string, and members with fields as an object keyed
// by the member name. Routes follow the same scheme: Home and Settings are bare strings, and the
// others are a one-key object holding a string. The final check shows that escaping survives a
// full round trip, such as the quotes in the search text.
TEST(RekoOperationJson, EveryMemberWritesItsExactFormAndReadsBack) {
    struct Case {
        RekoOperation operation;
        std::string_view json;
    };
    const Case cases[] = {
        {RekoOperation::TogglePlayback{}, R"("TogglePlayback")"},
        {RekoOperation::ToggleSidebar{}, R"("ToggleSidebar")"},
        {RekoOperation::Share{"v1"}, R"({"Share":{"video_id":"v1"}})"},
        {RekoOperation::Navigate{Route::home()}, R"({"Navigate":{"route":"Home"}})"},
        {RekoOperation::Navigate{Route::settings()}, R"({"Navigate":{"route":"Settings"}})"},
        {RekoOperation::Navigate{Route::search("lo-fi \"beats\"")},
         R"({"Navigate":{"route":{"Search":"lo-fi \"beats\""}}})"},
        {RekoOperation::Navigate{Route::watch("v1")}, R"({"Navigate":{"route":{"Watch":"v1"}}})"},
        {RekoOperation::Navigate{Route::channel("UC1")}, R"({"Navigate":{"route":{"Channel":"UC1"}}})"},
        {RekoOperation::Navigate{Route::playlist("PL1")}, R"({"Navigate":{"route":{"Playlist":"PL1"}}})"},
        {RekoOperation::OpenVideo{"v1"}, R"({"OpenVideo":{"video_id":"v1"}})"},
        {RekoOperation::OpenChannel{"UC1"}, R"({"OpenChannel":{"channel_id":"UC1"}})"},
        {RekoOperation::OpenPlaylist{"PL1"}, R"({"OpenPlaylist":{"playlist_id":"PL1"}})"},
        {RekoOperation::Download{"v1"}, R"({"Download":{"video_id":"v1"}})"},
        {RekoOperation::PairDevice{"{\"publicKey\":\"k\"}"}, R"({"PairDevice":{"invite":"{\"publicKey\":\"k\"}"}})"},
        {RekoOperation::SyncDevices{}, R"("SyncDevices")"},
        {RekoOperation::ApproveDevice{"p1"}, R"({"ApproveDevice":{"peer_id":"p1"}})"},
        {RekoOperation::RevokeDevice{"p1"}, R"({"RevokeDevice":{"peer_id":"p1"}})"},
        {RekoOperation::RecordHistory{"v1"}, R"({"RecordHistory":{"video_id":"v1"}})"},
        {RekoOperation::RemoveHistory{"v1"}, R"({"RemoveHistory":{"video_id":"v1"}})"},
        {RekoOperation::ClearHistory{}, R"("ClearHistory")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reko::reko_operation_to_json(c.operation), c.json);
        auto back = reko::reko_operation_from_json(c.json);
        // ASSERT rather than EXPECT, so that a failed parse stops the test before *back
        // dereferences an empty result.
        ASSERT_TRUE(back.has_value()) << c.json << ": " << back.error();
        EXPECT_EQ(*back, c.operation) << c.json;
        EXPECT_EQ(reko::reko_operation_to_json(*back), c.json);
    }
}

// A unit member may also come as an object with a null payload. A struct member may come as an
// array of its fields in order. Unknown extra fields such as "title" are dropped. An empty invite
// string is still a valid value.
TEST(RekoOperationJson, AcceptsTheTolerantForms) {
    struct Case {
        std::string_view input;
        RekoOperation expected;
    };
    const Case cases[] = {
        {R"({"TogglePlayback":null})", RekoOperation::TogglePlayback{}},
        {R"({"Navigate":{"route":{"Home":null}}})", RekoOperation::Navigate{Route::home()}},
        {R"({"Navigate":[{"Watch":"v1"}]})", RekoOperation::Navigate{Route::watch("v1")}},
        {R"({"Share":{"video_id":"v1","title":"ignored"}})", RekoOperation::Share{"v1"}},
        {R"({"PairDevice":[""]})", RekoOperation::PairDevice{""}},
    };
    for (const auto& c : cases) {
        auto r = reko::reko_operation_from_json(c.input);
        ASSERT_TRUE(r.has_value()) << c.input << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.input;
    }
}

// Whole error texts are compared, so any change in the reader's wording breaks these cases.
// Duplicate keys are refused rather than resolved by the last one. An unknown name lists every
// accepted member in order, so a new member or route must be added to these lists as well.
TEST(RekoOperationJson, RefusesWithTheReadersErrorText) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    const Case cases[] = {
        {R"({"Share":[]})", "invalid length 0, expected struct variant RekoOperation::Share with 1 element"},
        {R"({"Share":["a","b"]})", "invalid length 2, expected struct variant RekoOperation::Share with 1 element"},
        {R"({"Navigate":{"route":"Watch"}})", "invalid type: unit variant, expected newtype variant"},
        {R"({"Navigate":{"route":{"Watch":7}}})", "invalid type: integer `7`, expected a string"},
        {R"({"Navigate":{"route":{"Home":"x"}}})", "invalid type: string \"x\", expected unit variant"},
        {R"({"Navigate":{"route":"home"}})",
         "unknown variant `home`, expected one of `Home`, `Trending`, `Subscriptions`, `Queue`, `Watch`, `Channel`, "
         "`Playlist`, `Search`, `History`, `Settings`"},
        {R"({"Navigate":{}})", "missing field `route`"},
        {R"({"OpenVideo":{"video_id":"a","video_id":"b"}})", "duplicate field `video_id`"},
        {R"({"Download":true})", "invalid type: boolean `true`, expected struct variant RekoOperation::Download"},
        {R"("Share")", "invalid type: unit variant, expected struct variant RekoOperation::Share"},
        {R"({"SyncDevices":[]})", "invalid type: sequence, expected unit variant"},
        {R"("Play")",
         "unknown variant `Play`, expected one of `TogglePlayback`, `ToggleSidebar`, `Share`, `Navigate`, "
         "`OpenVideo`, `OpenChannel`, `OpenPlaylist`, `Download`, `PairDevice`, `SyncDevices`, `ApproveDevice`, "
         "`RevokeDevice`, `RecordHistory`, `RemoveHistory`, `ClearHistory`"},
        {"null", "invalid type: null, expected enum RekoOperation"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_error(c.input), c.error) << c.input;
    }
    // A complete value followed by extra characters still fails. Only the failure is checked here,
    // not its text.
    EXPECT_FALSE(reko::reko_operation_from_json(R"("SyncDevices",)").has_value());
}

// Each of these eleven struct members has exactly one field, so a two-element array always reports
// "with 1 element". The four unit members are left out because they refuse arrays with a different
// error, as the SyncDevices case above shows.
TEST(RekoOperationJson, ArrayLengthErrorNamesEachMembersFieldCount) {
    const std::string_view members[] = {"Share",        "Navigate",      "OpenVideo",    "OpenChannel",
                                        "OpenPlaylist", "Download",      "PairDevice",   "ApproveDevice",
                                        "RevokeDevice", "RecordHistory", "RemoveHistory"};
    for (auto member : members) {
        // For "Share" this builds {"Share":[1,2]}. The expected text names the length and not the
        // integers' type.
        std::string input = "{\"" + std::string(member) + "\":[1,2]}";
        EXPECT_EQ(decode_error(input), "invalid length 2, expected struct variant RekoOperation::" +
                                           std::string(member) + " with 1 element");
    }
}

// Struct members print as "Name { field: value }" and string-carrying routes as Name("value") with
// the value quoted. Unit routes and unit members print as their bare name.
TEST(RekoOperation, DebugFormNestsTheRoute) {
    EXPECT_EQ(RekoOperation(RekoOperation::Navigate{Route::search("q")}).fmt(), R"(Navigate { route: Search("q") })");
    EXPECT_EQ(RekoOperation(RekoOperation::Navigate{Route::history()}).fmt(), "Navigate { route: History }");
    EXPECT_EQ(RekoOperation(RekoOperation::SyncDevices{}).fmt(), "SyncDevices");
}

}  // namespace

namespace {

// The invite carries a key and a pairing code. fmt() replaces the whole field with <redacted>, so
// the redaction lives only in the debug form and not in the JSON.
TEST(RekoOperation, DebugFormNeverShowsAPairingInvite) {
    const std::string invite = "{\"publicKey\":\"secret-key\",\"pairingCode\":\"123456\"}";
    std::string debug = RekoOperation(RekoOperation::PairDevice{invite}).fmt();
    EXPECT_EQ(debug, "PairDevice { invite: <redacted> }");
    EXPECT_EQ(debug.find("123456"), std::string::npos);
    // The JSON form still carries it: the registry needs the invite to pair.
    EXPECT_NE(reko_operation_to_json(RekoOperation::PairDevice{invite}).find("123456"), std::string::npos);
}

// The kind must match exactly: neither another kind nor a longer string starting with
// "reko.operation" is taken. An empty outer result means the kind was not this one. The inner
// result holds either the operation or the reader's error, so a caller can tell a foreign kind
// from a malformed payload.
TEST(DecodeOperation, OnlyTakesItsOwnKind) {
    EXPECT_FALSE(reko::decode_operation("reko.action", R"("TogglePlayback")").has_value());
    EXPECT_FALSE(reko::decode_operation("reko.operation.extra", R"("TogglePlayback")").has_value());

    auto ok = reko::decode_operation("reko.operation", R"({"OpenVideo":{"video_id":"v"}})");
    ASSERT_TRUE(ok.has_value());
    ASSERT_TRUE(ok->has_value());
    // The double dereference unwraps both the kind match and the parse result.
    EXPECT_EQ(**ok, RekoOperation(RekoOperation::OpenVideo{"v"}));

    auto bad = reko::decode_operation("reko.operation", R"({"OpenVideo":{}})");
    ASSERT_TRUE(bad.has_value());
    ASSERT_FALSE(bad->has_value());
    EXPECT_EQ(bad->error(), "missing field `video_id`");
}

// Each payload reaches a different error path: a string where a struct is expected, a duplicate
// field, an array of the wrong length, a wrong field type, truncated JSON, and a raw newline
// inside a string. None of their error texts may contain the invite, including syntax errors whose
// text would otherwise quote the last token read.
TEST(DecodeOperation, ErrorsNeverQuoteAPairingInvite) {
    const std::string secret = "grayjay-invite-SECRET";
    const std::string cases[] = {
        R"({"PairDevice":")" + secret + R"("})",
        R"({"PairDevice":{"invite":")" + secret + R"(","invite":"x"}})",
        R"({"PairDevice":[")" + secret + R"(",1]})",
        R"({"PairDevice":{"invite":[")" + secret + R"("]}})",
        // Broken JSON: the parser's own text quotes the last token it read.
        R"({"PairDevice":{"invite":")" + secret,
        R"({"PairDevice":{"invite":")" + secret + "\n\"}}",
    };
    for (const std::string& payload : cases) {
        auto r = reko::decode_operation("reko.operation", payload);
        ASSERT_TRUE(r.has_value());
        ASSERT_FALSE(r->has_value()) << payload;
        EXPECT_EQ(r->error().find(secret), std::string::npos) << r->error();
    }
}

}  // namespace
