/*
 * Checks apply_reko_action, which turns one RekoAction into writes under the document's reko map.
 * The first test pins the path and value each accepted action writes, and these are the paths
 * read_shared_library reads. Refused actions must fail with a Refused error carrying an exact
 * message, and must leave no pending operation. The last two tests show that a repeated reply
 * writes one value, and that scalars found where a map is needed are replaced.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/reducer.h"
#include "model/text_format.h"
#include "tests/support/doc_paths.h"

namespace reko {
namespace {

using mavo::doc::Document;
using mavo::doc::Value;
using A = RekoAction;

// Builds a Value holding a std::string, so expectations name the text alternative explicitly
// instead of relying on how a string literal converts.
Value text(const char* s) { return std::string(s); }

TEST(SharedLibraryReducer, WritesEachAcceptedActionWhereTheReaderLooks) {
    struct Case {
        const char* name;
        RekoAction action;
        std::vector<std::string_view> path;
        Value want;
    };
    // The reply key is computed with reply_id from the target and the text, the same way the
    // reducer derives it, rather than written out.
    const std::string reply = reply_id("vid#2", "nice");
    // Turning something off writes false under the same key instead of removing it. Quality and
    // sponsor modes are stored as lowercase words. A comment like without a comment id is keyed as
    // video id, '#', position; for example "vid" and 3 give "vid#3".
    const Case cases[] = {
        {"like", A::SetVideoLiked{"v1", true}, {"reko", "likes", "v1"}, true},
        {"unlike writes false", A::SetVideoLiked{"v1", false}, {"reko", "likes", "v1"}, false},
        {"add to queue", A::AddToQueue{"v2"}, {"reko", "queue", "v2"}, true},
        {"leave queue writes false", A::SetQueueMembership{"v2", false}, {"reko", "queue", "v2"}, false},
        {"subscribe", A::SetSubscription{"UC1", true}, {"reko", "subscriptions", "UC1"}, true},
        {"switch", A::SetSetting{Setting::DeArrowTitles, false}, {"reko", "settings", "dearrow_titles"}, false},
        {"quality", A::SetPreferredQuality{"480p"}, {"reko", "settings", "preferred_quality"}, text("480p")},
        {"sponsor category",
         A::SetSponsorCategory{SponsorCategory::MusicOfftopic, SponsorMode::Disabled},
         {"reko", "settings", "sponsor_categories", "music_offtopic"},
         text("disabled")},
        {"comment like by id", A::LikeComment{"vid", 3, "c-9"}, {"reko", "comment_likes", "c-9"}, true},
        {"comment like by position", A::LikeComment{"vid", 3, ""}, {"reko", "comment_likes", "vid#3"}, true},
        {"comment unlike", A::SetCommentLiked{"c-9", false}, {"reko", "comment_likes", "c-9"}, false},
        {"reply by position",
         A::ReplyToComment{"vid", 2, "", "nice"},
         {"reko", "comment_replies", "vid#2", reply},
         text("nice")},
        {"reply record text",
         A::SetCommentReply{"c-1", "reply-1", "hey", true},
         {"reko", "comment_replies", "c-1", "reply-1", "text"},
         text("hey")},
        {"reply record active",
         A::SetCommentReply{"c-1", "reply-1", "hey", false},
         {"reko", "comment_replies", "c-1", "reply-1", "active"},
         false},
    };
    // Each case uses a fresh document and never commits, so value_at must see the pending write.
    for (const Case& c : cases) {
        Document doc;
        auto applied = apply_reko_action(c.action, doc);
        ASSERT_TRUE(applied.has_value()) << c.name << ": " << applied.error().debug();
        EXPECT_EQ(test::value_at(doc, c.path), c.want) << c.name;
    }
}

TEST(SharedLibraryReducer, RefusesBeforeTouchingTheDocument) {
    struct Case {
        RekoAction action;
        const char* text;
    };
    // Five action kinds are refused outright with one shared message. An unsupported quality
    // label, including one in another letter case, is refused with the label quoted in the
    // message.
    const Case cases[] = {
        {A::LikeVideo{"v"}, "this Reko action is not accepted by the shared document"},
        {A::SetHistoryEntry{"o", "v", 1, true, "m"}, "this Reko action is not accepted by the shared document"},
        {A::ClearHistory{"o", 1, "c"}, "this Reko action is not accepted by the shared document"},
        {A::ToggleSubscription{"UC"}, "this Reko action is not accepted by the shared document"},
        {A::CyclePreferredQuality{}, "this Reko action is not accepted by the shared document"},
        {A::SetPreferredQuality{"4k"}, "unsupported preferred quality: 4k"},
        {A::SetPreferredQuality{"720P"}, "unsupported preferred quality: 720P"},
    };
    for (const Case& c : cases) {
        Document doc;
        auto applied = apply_reko_action(c.action, doc);
        ASSERT_FALSE(applied.has_value()) << c.text;
        // The error must be the Refused alternative; any other ActionError fails here with its
        // debug text.
        auto* refused = applied.error().as<mavo_actions::ActionError::Refused>();
        ASSERT_NE(refused, nullptr) << applied.error().debug();
        EXPECT_EQ(refused->message, c.text);
        // No pending operation and no reko map: the check runs before anything is written, so even
        // the root is never created.
        EXPECT_EQ(doc.pending_ops(), 0u) << c.text;
        EXPECT_FALSE(test::map_path(doc, {"reko"}).has_value());
    }
}

TEST(SharedLibraryReducer, SameReplyTwiceWritesOneValue) {
    Document doc;
    // A non-empty comment id ("c-7") is used as the target, so position 0 plays no part in the
    // key.
    RekoAction reply = A::ReplyToComment{"vid", 0, "c-7", "same words"};
    ASSERT_TRUE(apply_reko_action(reply, doc).has_value());
    doc.commit();
    ASSERT_TRUE(apply_reko_action(reply, doc).has_value());
    doc.commit();
    auto replies = test::map_path(doc, {"reko", "comment_replies", "c-7"});
    ASSERT_TRUE(replies.has_value());
    auto keys = doc.keys(*replies);
    ASSERT_TRUE(keys.has_value());
    ASSERT_EQ(keys->size(), 1u);
    // The key depends only on target and text, so the second apply lands on the same key.
    EXPECT_EQ((*keys)[0], reply_id("c-7", "same words"));
    // One value under the key shows that the second write left no concurrent second value beside
    // the first.
    EXPECT_EQ(doc.get_all(*replies, (*keys)[0])->size(), 1u);
}

TEST(SharedLibraryReducer, ReplacesNonMapValuesOnItsPath) {
    struct Case {
        const char* name;
        std::vector<std::string_view> occupied;
        mavo::doc::Scalar old;
    };
    // Another replica (or an old layout) left a scalar where the reducer expects a map.
    const Case cases[] = {
        {"root", {"reko"}, std::string("old")},
        {"likes map", {"reko", "likes"}, true},
        {"sponsor categories map", {"reko", "settings", "sponsor_categories"}, int64_t{3}},
    };
    for (const Case& c : cases) {
        Document doc;
        test::put_at(doc, c.occupied, c.old);
        // Both actions must replace the scalar with a map and then write through it. The first
        // action has already rebuilt the root, so the second meets a map there.
        ASSERT_TRUE(apply_reko_action(A::SetVideoLiked{"v", true}, doc).has_value()) << c.name;
        ASSERT_TRUE(
            apply_reko_action(A::SetSponsorCategory{SponsorCategory::Intro, SponsorMode::Show}, doc).has_value())
            << c.name;
        EXPECT_EQ(test::value_at(doc, {"reko", "likes", "v"}), Value(true)) << c.name;
        EXPECT_EQ(test::value_at(doc, {"reko", "settings", "sponsor_categories", "intro"}), Value(std::string("show")))
            << c.name;
    }
}

}  // namespace
}  // namespace reko
