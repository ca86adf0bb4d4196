/*
 * Checks that read_shared_library folds the document's reko map back into a Catalogue. Each test
 * builds the document in one of two ways: by running actions through apply_reko_action and
 * committing after each, or by planting raw values with test::put_at. It then reads into a
 * prepared Catalogue and compares fields. The boolean result is whether the read changed the
 * model, so a second read of an unchanged document returns false. Entries the document never
 * mentions, and values of the wrong type or outside their word list, leave the model as it was.
 */
#include <gtest/gtest.h>

#include "library/reader.h"
#include "library/reducer.h"
#include "tests/support/doc_paths.h"

namespace reko {
namespace {

using mavo::doc::Document;
using A = RekoAction;
using Strings = std::vector<std::string>;

// Builds a catalogue with one bare Video per id, in the given order. The reader lists likes in
// this video order, not in the order the likes were written, so this order decides the expected
// likes.
Catalogue with_videos(std::initializer_list<const char*> ids) {
    Catalogue c;
    for (const char* id : ids) {
        Video v;
        v.id = id;
        c.videos.push_back(v);
    }
    return c;
}

// Each action is applied and committed before the next, so later actions see earlier ones. A
// failing ASSERT_TRUE inside this void helper returns only from the helper, and the calling test
// goes on.
void apply_all(Document& doc, std::initializer_list<RekoAction> actions) {
    for (const RekoAction& a : actions) {
        auto r = apply_reko_action(a, doc);
        ASSERT_TRUE(r.has_value()) << r.error().debug();
        doc.commit();
    }
}

TEST(SharedLibraryReader, ReadsBackWhatTheReducerWrote) {
    Document doc;
    // Traced: "c" is liked false and UC3 is subscribed false, so neither appears. q1 is added and
    // then taken out, leaving q2. LikeComment with an empty comment id is keyed by video id and
    // position, which gives "vid#3".
    apply_all(doc,
              {A::SetVideoLiked{"b", true}, A::SetVideoLiked{"a", true}, A::SetVideoLiked{"c", false},
               A::SetSubscription{"UC2", true}, A::SetSubscription{"UC1", true}, A::SetSubscription{"UC3", false},
               A::AddToQueue{"q1"}, A::SetQueueMembership{"q2", true}, A::SetQueueMembership{"q1", false},
               A::LikeComment{"vid", 3, ""}, A::SetCommentLiked{"c-9", false}, A::SetSetting{Setting::Autoplay, false},
               A::SetPreferredQuality{"auto"}, A::SetSponsorCategory{SponsorCategory::Intro, SponsorMode::Show}});
    // Videos a, b, c are known, so both true likes can be placed; "b" was liked first but is read
    // back after "a".
    Catalogue c = with_videos({"a", "b", "c"});
    EXPECT_TRUE(read_shared_library(doc, c));

    EXPECT_EQ(c.likes, (Strings{"a", "b"}));  // the model's video order
    EXPECT_EQ(c.subscriptions, (Strings{"UC1", "UC2"}));
    EXPECT_EQ(c.queue, Strings{"q2"});
    // Comment likes keep false entries rather than dropping them, unlike video likes and
    // subscriptions above.
    EXPECT_EQ(c.comment_likes, (std::map<std::string, bool>{{"c-9", false}, {"vid#3", true}}));
    EXPECT_FALSE(c.settings.autoplay);
    EXPECT_TRUE(c.settings.sponsorblock);
    EXPECT_EQ(c.settings.preferred_quality, "auto");
    EXPECT_EQ(sponsor_category_mode(c.settings, SponsorCategory::Intro), SponsorMode::Show);

    EXPECT_FALSE(read_shared_library(doc, c)) << "an unchanged document changes nothing";
}

TEST(SharedLibraryReader, SubscriptionsTheDocumentNeverMentionedStay) {
    // The sample catalogue's subscriptions live in the model only; one action on another
    // channel must not make them vanish, while the document's own word still counts.
    struct Case {
        std::string name;
        std::vector<RekoAction> actions;
        Strings subscriptions;
    };
    // Every case starts from a model holding ch_a and ch_b. The document speaks of one channel
    // only: a true entry is appended once, a false one removes it, and the untouched channel keeps
    // its place.
    const std::vector<Case> cases = {
        {"subscribing adds one", {A::SetSubscription{"ch_new", true}}, {"ch_a", "ch_b", "ch_new"}},
        {"unsubscribing a model entry removes it", {A::SetSubscription{"ch_a", false}}, {"ch_b"}},
        {"subscribing to a model entry keeps one copy", {A::SetSubscription{"ch_b", true}}, {"ch_a", "ch_b"}},
    };
    for (const Case& c : cases) {
        Document doc;
        for (const RekoAction& action : c.actions) {
            ASSERT_TRUE(apply_reko_action(action, doc).has_value()) << c.name;
            doc.commit();
        }
        Catalogue model;
        model.subscriptions = {"ch_a", "ch_b"};
        // Only the resulting list is checked here, so the changed/unchanged result is ignored.
        read_shared_library(doc, model);
        EXPECT_EQ(model.subscriptions, c.subscriptions) << c.name;
    }
}

TEST(SharedLibraryReader, LikesOfUnknownVideosWaitUntilTheVideoIsKnown) {
    Document doc;
    apply_all(doc, {A::SetVideoLiked{"later", true}});
    Catalogue c = with_videos({"a"});
    // "later" is not among the catalogue's videos, so its like is held back and the likes stay
    // empty.
    read_shared_library(doc, c);
    EXPECT_TRUE(c.likes.empty());

    // The document is unchanged, yet this read reports a change because the held-back like now
    // matches a known video.
    c.videos.push_back(with_videos({"later"}).videos[0]);
    EXPECT_TRUE(read_shared_library(doc, c));
    EXPECT_EQ(c.likes, Strings{"later"});
}

TEST(SharedLibraryReader, IgnoresValuesOutsideTheirVocabulary) {
    struct Case {
        const char* name;
        std::vector<std::string_view> path;
        mavo::doc::Scalar value;
    };
    const Case cases[] = {
        {"quality outside the four labels", {"reko", "settings", "preferred_quality"}, std::string("4k")},
        {"quality of another type", {"reko", "settings", "preferred_quality"}, int64_t{720}},
        {"mode differing in case", {"reko", "settings", "sponsor_categories", "intro"}, std::string("Skip")},
        {"unknown mode word", {"reko", "settings", "sponsor_categories", "intro"}, std::string("mute")},
        {"switch that is text", {"reko", "settings", "autoplay"}, std::string("false")},
        {"like that is a number", {"reko", "likes", "a"}, int64_t{1}},
        {"comment like that is text", {"reko", "comment_likes", "c"}, std::string("true")},
        {"subscription that is text", {"reko", "subscriptions", "UC1"}, std::string("true")},
    };
    for (const Case& c : cases) {
        Document doc;
        test::put_at(doc, c.path, c.value);
        Catalogue model = with_videos({"a"});
        // Intro starts as Disabled, so an accepted "Skip" or "mute" would show up as a settings
        // difference.
        model.settings.sponsor_categories["intro"] = SponsorMode::Disabled;
        // The settings are compared with this copy, so any field the reader wrongly accepted fails
        // the check.
        const Catalogue before = model;
        read_shared_library(doc, model);
        EXPECT_EQ(model.settings, before.settings) << c.name;
        EXPECT_TRUE(model.likes.empty()) << c.name;
        EXPECT_TRUE(model.comment_likes.empty()) << c.name;
        EXPECT_TRUE(model.subscriptions.empty()) << c.name;
    }
}

TEST(SharedLibraryReader, ANonMapRootReadsNothingUntilTheNextActionReplacesIt) {
    Document doc;
    test::put_at(doc, {"reko"}, std::string("not a map"));
    Catalogue c = with_videos({"a"});
    c.subscriptions = {"kept"};
    // A scalar root gives nothing to read: the result is false and the model's own subscription
    // stays.
    EXPECT_FALSE(read_shared_library(doc, c));
    EXPECT_EQ(c.subscriptions, Strings{"kept"});

    // The next action rewrites the root as a map, after which the same catalogue reads the new
    // entry.
    apply_all(doc, {A::SetSubscription{"UC1", true}});
    EXPECT_TRUE(read_shared_library(doc, c));
    // The document never mentioned "kept": it stays beside the new one.
    EXPECT_EQ(c.subscriptions, (Strings{"kept", "UC1"}));
}

TEST(SharedLibraryReader, AbsentPartsLeaveTheModelAlone) {
    Document doc;
    // Only a settings entry exists, so the likes and queue maps are absent from the document.
    apply_all(doc, {A::SetSetting{Setting::ShowComments, false}});
    Catalogue c = with_videos({"a"});
    c.likes = {"a"};
    c.queue = {"q"};
    // Absent maps leave the model's likes and queue alone rather than clearing them, while the
    // present switch is read.
    EXPECT_TRUE(read_shared_library(doc, c));
    EXPECT_EQ(c.likes, Strings{"a"});
    EXPECT_EQ(c.queue, Strings{"q"});
    EXPECT_FALSE(c.settings.show_comments);
}

}  // namespace
}  // namespace reko
