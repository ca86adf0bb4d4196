/*
 * Tests the JSON form of RekoAction: an object keyed by the member name, or a bare string for the
 * field-less member. Encoding must match exact text, and decoding must round-trip. The reader also
 * accepts positional arrays, any field order, extra fields, and enum values written as
 * `{"Name":null}`. Refusals must carry the reader's exact error text, and input that is not one
 * payload is refused outright. marks_queue_or_reply and the debug text fmt() are checked per
 * member.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/reko_action.h"
#include "commands/tagged_json.h"
#include "platform/base/json.h"

using reko::RekoAction;
using reko::Setting;
using reko::SponsorCategory;
using reko::SponsorMode;

namespace {

// Returns the reader's error text. On an unexpected success it returns "<accepted: ...>" with the
// decoded action's debug form, so a failing comparison shows what was read.
std::string decode_error(std::string_view input) {
    auto r = reko::reko_action_from_json(input);
    return r ? std::string("<accepted: ") + r->fmt() + ">" : r.error();
}

// Each case is checked four ways: exact encoding, decoding back to an equal action, re-encoding
// the decoded action, and writing to_value() through json::write.
TEST(RekoActionJson, EveryMemberWritesItsExactFormAndReadsBack) {
    struct Case {
        RekoAction action;
        std::string_view json;
    };
    const Case cases[] = {
        {RekoAction::LikeVideo{"v1"}, R"({"LikeVideo":{"video_id":"v1"}})"},
        {RekoAction::SetVideoLiked{"v1", true}, R"({"SetVideoLiked":{"video_id":"v1","liked":true}})"},
        {RekoAction::AddToQueue{"v2"}, R"({"AddToQueue":{"video_id":"v2"}})"},
        {RekoAction::SetQueueMembership{"v2", false}, R"({"SetQueueMembership":{"video_id":"v2","queued":false}})"},
        {RekoAction::SetHistoryEntry{"user:1", "v3", 1700000000123, true, "user:1:watch:v3:1700000000123"},
         R"({"SetHistoryEntry":{"owner_id":"user:1","video_id":"v3","watched_at_ms":1700000000123,"present":true,)"
         R"("mutation_id":"user:1:watch:v3:1700000000123"}})"},
        {RekoAction::ClearHistory{"user:1", 42, "c"},
         R"({"ClearHistory":{"owner_id":"user:1","cleared_at_ms":42,"clear_id":"c"}})"},
        {RekoAction::ToggleSubscription{"UC1"}, R"({"ToggleSubscription":{"channel_id":"UC1"}})"},
        {RekoAction::SetSubscription{"UC1", true}, R"({"SetSubscription":{"channel_id":"UC1","subscribed":true}})"},
        {RekoAction::SetSetting{Setting::DeArrowTitles, true},
         R"({"SetSetting":{"setting":"DeArrowTitles","enabled":true}})"},
        {RekoAction::CyclePreferredQuality{}, R"("CyclePreferredQuality")"},
        {RekoAction::SetPreferredQuality{"720p"}, R"({"SetPreferredQuality":{"quality":"720p"}})"},
        {RekoAction::SetSponsorCategory{SponsorCategory::MusicOfftopic, SponsorMode::Disabled},
         R"({"SetSponsorCategory":{"category":"MusicOfftopic","mode":"Disabled"}})"},
        {RekoAction::LikeComment{"v4", 3, ""}, R"({"LikeComment":{"video_id":"v4","index":3,"comment_id":""}})"},
        {RekoAction::SetCommentLiked{"v4#3", true}, R"({"SetCommentLiked":{"comment_id":"v4#3","liked":true}})"},
        {RekoAction::SetCommentLiked{std::string("nul\0inside", 10), false},
         R"({"SetCommentLiked":{"comment_id":"nul\u0000inside","liked":false}})"},
        {RekoAction::ReplyToComment{"v4", UINT64_MAX, "c9", "say \"hi\"\n\\ \xc3\xa9\x01"},
         R"({"ReplyToComment":{"video_id":"v4","index":18446744073709551615,"comment_id":"c9",)"
         R"("text":"say \"hi\"\n\\ )"
         "\xc3\xa9"
         R"(\u0001"}})"},
        {RekoAction::SetCommentReply{"c9", "reply-0123456789abcdef", "ok", true},
         R"({"SetCommentReply":{"comment_id":"c9","reply_id":"reply-0123456789abcdef","text":"ok","active":true}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reko::reko_action_to_json(c.action), c.json);
        auto back = reko::reko_action_from_json(c.json);
        ASSERT_TRUE(back.has_value()) << c.json << ": " << back.error();
        EXPECT_EQ(*back, c.action) << c.json;
        EXPECT_EQ(reko::reko_action_to_json(*back), c.json);
        EXPECT_EQ(mavo::json::write(c.action.to_value()), c.json);
    }
}

TEST(RekoActionJson, AcceptsTheTolerantForms) {
    struct Case {
        std::string_view input;
        RekoAction expected;
    };
    // A positional array takes fields in declared order. Named fields may come in any order, and
    // unknown fields with nested values are skipped. Whitespace around the value is allowed.
    const Case cases[] = {
        {R"({"CyclePreferredQuality":null})", RekoAction::CyclePreferredQuality{}},
        {R"( "CyclePreferredQuality" )", RekoAction::CyclePreferredQuality{}},
        {R"({"SetVideoLiked":["v1",true]})", RekoAction::SetVideoLiked{"v1", true}},
        {R"({"SetVideoLiked":{"liked":true,"video_id":"v1"}})", RekoAction::SetVideoLiked{"v1", true}},
        {R"({"SetVideoLiked":{"video_id":"v1","extra":[1,{"x":2}],"liked":true}})",
         RekoAction::SetVideoLiked{"v1", true}},
        {R"({"SetSetting":{"setting":{"ShowComments":null},"enabled":false}})",
         RekoAction::SetSetting{Setting::ShowComments, false}},
        {R"({"SetSponsorCategory":["Filler",{"Show":null}]})",
         RekoAction::SetSponsorCategory{SponsorCategory::Filler, SponsorMode::Show}},
        {"\n{\"LikeComment\":[\"v\",0,\"\"]}\t", RekoAction::LikeComment{"v", 0, ""}},
    };
    for (const auto& c : cases) {
        auto r = reko::reko_action_from_json(c.input);
        ASSERT_TRUE(r.has_value()) << c.input << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.input;
    }
}

TEST(RekoActionJson, RefusesWithTheReadersErrorText) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // An array of the wrong length names the expected count. A negative integer for a u64 is an
    // "invalid value", while a fraction is an "invalid type". An unknown variant lists every
    // accepted name in declaration order, and member names are case-sensitive. A top-level number
    // or array is refused as not an enum.
    const Case cases[] = {
        {R"({"SetVideoLiked":["v1"]})",
         "invalid length 1, expected struct variant RekoAction::SetVideoLiked with 2 elements"},
        {R"({"SetVideoLiked":["v1",true,true]})",
         "invalid length 3, expected struct variant RekoAction::SetVideoLiked with 2 elements"},
        {R"({"LikeVideo":"v1"})", "invalid type: string \"v1\", expected struct variant RekoAction::LikeVideo"},
        {R"({"LikeVideo":null})", "invalid type: null, expected struct variant RekoAction::LikeVideo"},
        {R"("LikeVideo")", "invalid type: unit variant, expected struct variant RekoAction::LikeVideo"},
        {R"({"SetVideoLiked":{"video_id":"v1"}})", "missing field `liked`"},
        {R"({"SetVideoLiked":{"video_id":"v1","liked":true,"liked":false}})", "duplicate field `liked`"},
        {R"({"SetVideoLiked":{"video_id":"v1","liked":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"LikeComment":{"video_id":"v","index":-1,"comment_id":""}})", "invalid value: integer `-1`, expected u64"},
        {R"({"LikeComment":{"video_id":"v","index":1.5,"comment_id":""}})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"SetSetting":{"setting":"dearrow_titles","enabled":true}})",
         "unknown variant `dearrow_titles`, expected one of `SponsorBlock`, `DeArrow`, `DeArrowTitles`, "
         "`DeArrowThumbnails`, `ReturnDislike`, `Autoplay`, `ShowComments`"},
        {R"({"SetSponsorCategory":{"category":"Sponsor","mode":"skip"}})",
         "unknown variant `skip`, expected one of `Skip`, `Show`, `Disabled`"},
        {R"({"CyclePreferredQuality":{}})", "invalid type: map, expected unit variant"},
        {R"({"setVideoLiked":{"video_id":"v1","liked":true}})",
         "unknown variant `setVideoLiked`, expected one of `LikeVideo`, `SetVideoLiked`, `AddToQueue`, "
         "`SetQueueMembership`, `SetHistoryEntry`, `ClearHistory`, `ToggleSubscription`, `SetSubscription`, "
         "`SetSetting`, `CyclePreferredQuality`, `SetPreferredQuality`, `SetSponsorCategory`, `LikeComment`, "
         "`SetCommentLiked`, `ReplyToComment`, `SetCommentReply`"},
        {"17", "invalid type: integer `17`, expected enum RekoAction"},
        {"[\"LikeVideo\"]", "invalid type: sequence, expected enum RekoAction"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_error(c.input), c.error) << c.input;
    }
}

TEST(RekoActionJson, RefusesWhatIsNotOneWellFormedPayload) {
    // Exactly k_max_payload_bytes of 'a' plus the surrounding JSON puts the input over the limit.
    const std::string oversized =
        R"({"AddToQueue":{"video_id":")" + std::string(reko::tagged::k_max_payload_bytes, 'a') + R"("}})";
    // Refused without checking the text: trailing text or a second value, empty input, an invalid
    // UTF-8 byte, an object with no member or with two members, and the oversized payload.
    const std::string_view cases[] = {
        R"("CyclePreferredQuality" x)",
        R"({"AddToQueue":{"video_id":"a"}}{})",
        "",
        "{\"AddToQueue\":{\"video_id\":\"\xff\"}}",
        R"({})",
        R"({"AddToQueue":{"video_id":"a"},"LikeVideo":{"video_id":"a"}})",
        oversized,
    };
    for (auto input : cases) {
        EXPECT_FALSE(reko::reko_action_from_json(input).has_value()) << input.substr(0, 80);
    }
}

// The array form's error must name the right field count for every member, since that text is
// what a replica that sent the wrong shape gets back.
TEST(RekoActionJson, ArrayLengthErrorNamesEachMembersFieldCount) {
    struct Case {
        std::string_view member;
        std::string_view count;
    };
    // A count of one reads "1 element", in the singular. CyclePreferredQuality is absent because
    // it has no fields to count.
    const Case cases[] = {
        {"LikeVideo", "1 element"},           {"SetVideoLiked", "2 elements"},      {"AddToQueue", "1 element"},
        {"SetQueueMembership", "2 elements"}, {"SetHistoryEntry", "5 elements"},    {"ClearHistory", "3 elements"},
        {"ToggleSubscription", "1 element"},  {"SetSubscription", "2 elements"},    {"SetSetting", "2 elements"},
        {"SetPreferredQuality", "1 element"}, {"SetSponsorCategory", "2 elements"}, {"LikeComment", "3 elements"},
        {"SetCommentLiked", "2 elements"},    {"ReplyToComment", "4 elements"},     {"SetCommentReply", "4 elements"},
    };
    for (const auto& c : cases) {
        // Builds `{"Member":[]}`, so every error reports length 0 against the member's own count.
        std::string input = "{\"" + std::string(c.member) + "\":[]}";
        EXPECT_EQ(decode_error(input), "invalid length 0, expected struct variant RekoAction::" +
                                           std::string(c.member) + " with " + std::string(c.count));
    }
}

TEST(RekoActionJson, EncodingInvalidUtf8StillGivesReadableJson) {
    // Invalid UTF-8 bytes in every string field still encode to JSON the reader accepts.
    RekoAction action = RekoAction::ReplyToComment{"v\xff", 1, "c\xc3", "bad \xed\xa0\x80 text"};
    std::string json = reko::reko_action_to_json(action);
    auto back = reko::reko_action_from_json(json);
    ASSERT_TRUE(back.has_value()) << json;
    const auto* reply = back->get_if<RekoAction::ReplyToComment>();
    ASSERT_NE(reply, nullptr);
    // The invalid byte comes back as a replacement sequence, so the decoded text differs from the
    // input. Encoding the decoded action must still reproduce the same JSON.
    EXPECT_EQ(reply->video_id, "v\xef\xbf\xbd");
    EXPECT_EQ(reko::reko_action_to_json(*back), json);
}

TEST(RekoAction, OnlyQueueAndReplyMembersMarkQueueOrReply) {
    struct Case {
        RekoAction action;
        bool marks;
    };
    // Default-constructed members are used because only the member kind is under test. Exactly
    // four members mark: AddToQueue, SetQueueMembership, ReplyToComment and SetCommentReply.
    const Case cases[] = {
        {RekoAction::LikeVideo{}, false},           {RekoAction::SetVideoLiked{}, false},
        {RekoAction::AddToQueue{}, true},           {RekoAction::SetQueueMembership{}, true},
        {RekoAction::SetHistoryEntry{}, false},     {RekoAction::ClearHistory{}, false},
        {RekoAction::ToggleSubscription{}, false},  {RekoAction::SetSubscription{}, false},
        {RekoAction::SetSetting{}, false},          {RekoAction::CyclePreferredQuality{}, false},
        {RekoAction::SetPreferredQuality{}, false}, {RekoAction::SetSponsorCategory{}, false},
        {RekoAction::LikeComment{}, false},         {RekoAction::SetCommentLiked{}, false},
        {RekoAction::ReplyToComment{}, true},       {RekoAction::SetCommentReply{}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action.marks_queue_or_reply(), c.marks) << c.action.name();
    }
}

TEST(RekoAction, DebugFormNamesMemberAndFields) {
    struct Case {
        RekoAction action;
        std::string_view text;
    };
    const Case cases[] = {
        {RekoAction::CyclePreferredQuality{}, "CyclePreferredQuality"},
        {RekoAction::SetVideoLiked{"a\"b", true}, R"(SetVideoLiked { video_id: "a\"b", liked: true })"},
        {RekoAction::SetSetting{Setting::DeArrow, false}, "SetSetting { setting: DeArrow, enabled: false }"},
        {RekoAction::LikeComment{"v", 7, "line\nbreak\x02"},
         R"(LikeComment { video_id: "v", index: 7, comment_id: "line\nbreak\u{2}" })"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action.fmt(), c.text);
    }
}

}  // namespace
