/*
 * Checks LibraryView, which copies the library part of a document into a Catalogue. refresh reads
 * only when the document has moved, takes changes in key by key, and must leave the catalogue and
 * its changed flag as a whole read would; forget makes the next refresh read whole. Likes show
 * only for videos the catalogue knows, in the catalogue's video order, and show_likes catches up
 * when videos are learnt. A PreparedRead made earlier can stand in for the whole read through
 * offer. Most tests run a list of steps and compare the view with a fresh whole read after each
 * one.
 */
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "library/library_view.h"
#include "library/reducer.h"
#include "library/doc_values.h"

namespace reko {
namespace {

using mavo::doc::Document;
using A = RekoAction;
using Strings = std::vector<std::string>;

// Every action goes through the reducer and is committed at once, so each apply is one committed
// change as the view sees it.
void apply(Document& doc, const RekoAction& action) {
    auto applied = apply_reko_action(action, doc);
    ASSERT_TRUE(applied.has_value()) << applied.error().debug();
    doc.commit();
}

// One part of the library, made where missing.
mavo::doc::ObjId map(Document& doc, const char* name) {
    // Gives the library root, then the named map, each made where missing; tests use the result to
    // write raw values the reducer would not, such as text or numbers where a yes or no belongs.
    auto root = doc_map_entry(doc, mavo::doc::ROOT, k_library_root_key);
    EXPECT_TRUE(root);
    auto child = doc_map_entry(doc, *root, name);
    EXPECT_TRUE(child);
    return *child;
}

// Only the id is set; the tests match likes to videos by it.
Video video(const char* id) {
    Video v;
    v.id = id;
    return v;
}

// The view is read only when the document moved: a catalogue edited behind its back keeps the
// edit until then, which is how an idle frame is seen to read nothing.
TEST(LibraryView, ReadsTheDocumentOnlyWhenItHasMoved) {
    // The first refresh reads the subscription and returns true. The second finds the document
    // unchanged, returns false, and leaves the stale queue set just before it untouched.
    Document doc;
    apply(doc, A::SetSubscription{"UC1", true});
    Catalogue model;
    LibraryView view;
    EXPECT_TRUE(view.refresh(doc, model));
    EXPECT_EQ(model.subscriptions, Strings{"UC1"});

    model.queue = {"stale"};
    EXPECT_FALSE(view.refresh(doc, model));
    EXPECT_EQ(model.queue, Strings{"stale"}) << "an unchanged document is not read";

    struct Step {
        const char* what;
        std::function<void(Document&)> change;
    };
    // Each step moves the document a different way and adds one queue entry; the second refresh
    // after it must return false, showing each movement is taken in once.
    const Step steps[] = {
        {"a committed change", [](Document& d) { apply(d, A::AddToQueue{"q1"}); }},
        {"writes not yet committed",
         [](Document& d) {
             auto root = doc_map_entry(d, mavo::doc::ROOT, k_library_root_key);
             ASSERT_TRUE(root);
             auto queue = doc_map_entry(d, *root, "queue");
             ASSERT_TRUE(queue);
             ASSERT_TRUE(d.put(*queue, "q2", true));
             // A pending op confirms the write is still uncommitted, so this step tests movement
             // without a commit.
             ASSERT_GT(d.pending_ops(), 0u);
         }},
        {"a change merged from another replica",
         [](Document& d) {
             Document other;
             apply(other, A::SetQueueMembership{"q3", true});
             ASSERT_TRUE(d.merge(other));
         }},
    };
    // The queue starts empty, so after the three steps it holds exactly the three entries they
    // added.
    model.queue.clear();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const Strings before = model.queue;
        step.change(doc);
        EXPECT_TRUE(view.refresh(doc, model));
        EXPECT_EQ(model.queue.size(), before.size() + 1);
        EXPECT_FALSE(view.refresh(doc, model));
    }
    EXPECT_EQ(model.queue, (Strings{"q1", "q2", "q3"}));

    model.queue = {"edited"};
    // After forget the view reads again although the document has not moved, replacing the edited
    // queue with the document's.
    view.forget();
    EXPECT_TRUE(view.refresh(doc, model)) << "a forgotten view reads whatever the document's state";
    EXPECT_EQ(model.queue, (Strings{"q1", "q2", "q3"}));
}

TEST(LibraryView, LikedVideosShowOnceTheCatalogueKnowsThem) {
    Document doc;
    // "later" is liked but not yet a catalogue video, so the first refresh shows only "a".
    apply(doc, A::SetVideoLiked{"later", true});
    apply(doc, A::SetVideoLiked{"a", true});
    Catalogue model;
    model.videos = {video("a")};
    LibraryView view;
    view.refresh(doc, model);
    EXPECT_EQ(model.likes, Strings{"a"});

    model.videos.insert(model.videos.begin(), video("later"));
    // Once "later" is known, show_likes adds it in front, as the videos list has it, and returns
    // true; a second call has nothing to add.
    EXPECT_TRUE(view.show_likes(model));
    EXPECT_EQ(model.likes, (Strings{"later", "a"}));
    EXPECT_FALSE(view.show_likes(model));

    // Without likes in the document the model's own stay as they are.
    Document bare;
    // This document holds only a setting and no likes, so the model's own likes must survive both
    // the refresh and show_likes.
    apply(bare, A::SetSetting{Setting::Autoplay, false});
    Catalogue own;
    own.videos = {video("a")};
    own.likes = {"a"};
    LibraryView fresh;
    fresh.refresh(bare, own);
    EXPECT_FALSE(fresh.show_likes(own));
    EXPECT_EQ(own.likes, Strings{"a"});
}

// A Like is taken in at its video's place, and videos the catalogue learns bring their likes: the
// liked list is always the one a walk of every known video gives, in the videos' order.
TEST(LibraryView, LikesKeepTheVideoOrderThroughEveryChange) {
    struct Step {
        const char* what;
        std::function<void(Document&, Catalogue&)> change;
    };
    // Gives a step that sets or clears one video's like through the reducer, leaving the catalogue
    // alone.
    const auto like = [](const char* id, bool liked) {
        return [id, liked](Document& d, Catalogue&) { apply(d, A::SetVideoLiked{id, liked}); };
    };
    // The steps like and unlike at the ends and in the middle of the known videos and touch ids
    // the catalogue does not know. They then change the catalogue itself: learning a liked video,
    // replacing the videos with a reordered listing, and upserting the same few ids many times.
    const Step steps[] = {
        {"the first known video liked", like("v0", true)},
        {"the last", like("v9", true)},
        {"one in the middle", like("v5", true)},
        {"one before it", like("v3", true)},
        {"an unknown video liked", like("later", true)},
        {"the middle one unliked", like("v5", false)},
        {"the first unliked", like("v0", false)},
        {"an unknown one unliked", like("never", false)},
        {"the unknown liked video learnt", [](Document&, Catalogue& c) { c.upsert_video(video("later")); }},
        {"a like after it", like("v1", true)},
        {"the videos replaced by a listing, the count and the last as they were",
         [](Document&, Catalogue& c) {
             std::vector<Video> listing;
             for (const char* id : {"v9", "v1", "later", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "v3"})
                 listing.push_back(video(id));
             c.replace_videos(std::move(listing));
         }},
        {"a like once the order changed", like("n4", true)},
        {"an unlike once it changed", like("v9", false)},
        {"many videos learnt",
         [](Document&, Catalogue& c) {
             for (int i = 0; i < 50; ++i) c.upsert_video(video(i % 7 == 0 ? "v5" : "m"));
             c.upsert_video(video("v0"));
         }},
    };
    Document doc;
    apply(doc, A::SetSetting{Setting::Autoplay, true});
    Catalogue taken;
    for (const char* id : {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"})
        taken.videos.push_back(video(id));
    // The first refresh happens before any step, so every step exercises taking a change in, not a
    // first read.
    LibraryView view;
    view.refresh(doc, taken);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(doc, taken);
        const Strings before = taken.likes;
        // show_likes comes first in the or so it always runs; with changed first, a true from
        // refresh would skip it.
        bool changed = view.refresh(doc, taken);
        changed = view.show_likes(taken) || changed;
        Catalogue walked = taken;
        // The liked set read straight from the document is the reference; show_liked on a copy
        // gives the list that a full walk of the known videos yields.
        const std::optional<LikedIds> liked = read_liked_ids(doc);
        ASSERT_TRUE(liked);
        (void)show_liked(*liked, walked);
        EXPECT_EQ(taken.likes, walked.likes);
        // The combined flag must be true exactly when the visible likes differ from before the
        // step.
        EXPECT_EQ(changed, before != walked.likes.entries());
        // Every known video's like lookup must agree with the document's set, whatever route
        // updated the list.
        for (const Video& v : taken.videos) EXPECT_EQ(taken.is_liked(v.id), liked->contains(v.id)) << v.id;
    }
}

// A change is taken in key by key; whatever it is, the catalogue ends as a whole read of the
// document leaves it: one view takes every change as it comes, another reads everything each time.
TEST(LibraryView, TakingInAChangeEndsWhereAWholeReadDoes) {
    // One document and two catalogues from the same start: by_change keeps its state across steps,
    // and whole forgets before each refresh.
    Document doc;
    apply(doc, A::SetSetting{Setting::Autoplay, true});
    Catalogue start;
    start.videos = {video("v1"), video("v2"), video("v3")};
    start.subscriptions = {"own_creator", "UCb"};  // the model's own; "UCb" is mentioned later
    Catalogue taken = start;
    Catalogue read = start;
    LibraryView by_change;
    LibraryView whole;
    // Only by_change is refreshed up front, so each step reaches it as a change to take in key by
    // key.
    by_change.refresh(doc, taken);

    struct Step {
        const char* what;
        std::function<void(Document&)> change;
    };
    // The steps run in order on one document, and some rely on what came before. The rollback
    // undoes the uncommitted q9 write of the step before it. The raw writes overwrite entries the
    // reducer made earlier with values that are not booleans.
    const Step steps[] = {
        {"subscribe",
         [](Document& d) {
             apply(d, A::SetSubscription{"UCm", true});
         }},
        {"subscribe before it in key order",
         [](Document& d) {
             apply(d, A::SetSubscription{"UCa", true});
         }},
        {"a model's own entry the document now mentions",
         [](Document& d) {
             apply(d, A::SetSubscription{"UCb", true});
         }},
        {"unsubscribe",
         [](Document& d) {
             apply(d, A::SetSubscription{"UCm", false});
         }},
        {"like",
         [](Document& d) {
             apply(d, A::SetVideoLiked{"v2", true});
         }},
        {"like a video the catalogue does not know",
         [](Document& d) {
             apply(d, A::SetVideoLiked{"vx", true});
         }},
        {"like another",
         [](Document& d) {
             apply(d, A::SetVideoLiked{"v1", true});
         }},
        {"unlike",
         [](Document& d) {
             apply(d, A::SetVideoLiked{"v2", false});
         }},
        {"queue",
         [](Document& d) {
             apply(d, A::SetQueueMembership{"q2", true});
         }},
        {"queue before it",
         [](Document& d) {
             apply(d, A::SetQueueMembership{"q1", true});
         }},
        {"unqueue",
         [](Document& d) {
             apply(d, A::SetQueueMembership{"q2", false});
         }},
        {"a setting",
         [](Document& d) {
             apply(d, A::SetSetting{Setting::Autoplay, false});
         }},
        {"a sponsor category",
         [](Document& d) {
             apply(d, A::SetSponsorCategory{SponsorCategory::Sponsor, SponsorMode::Show});
         }},
        {"a comment like", [](Document& d) { ASSERT_TRUE(d.put(map(d, "comment_likes"), "c1", true)); }},
        {"a comment like that is not a yes or no",
         [](Document& d) { ASSERT_TRUE(d.put(map(d, "comment_likes"), "c1", std::string("yes"))); }},
        {"a queue entry that is not a yes or no",
         [](Document& d) { ASSERT_TRUE(d.put(map(d, "queue"), "q1", std::string("yes"))); }},
        {"a subscription that is not a yes or no",
         [](Document& d) { ASSERT_TRUE(d.put(map(d, "subscriptions"), "UCa", uint64_t(1))); }},
        {"writes not yet committed", [](Document& d) { ASSERT_TRUE(d.put(map(d, "queue"), "q9", true)); }},
        {"writes undone", [](Document& d) { d.rollback(); }},
        {"a change merged from another replica",
         [](Document& d) {
             Document other;
             apply(other, A::SetQueueMembership{"q5", true});
             apply(other, A::SetSubscription{"UCz", true});
             ASSERT_TRUE(d.merge(other));
         }},
        {"one unqueued and another queued in one change, the count and the last entry as they were",
         [&](Document& d) {
             // q1 leaves and q0 joins in one commit, so the queue's size and last entry are
             // unchanged; the view must still end where the whole read does.
             ASSERT_TRUE(d.put(map(d, "queue"), "q1", false));
             ASSERT_TRUE(d.put(map(d, "queue"), "q0", true));
             d.commit();
         }},
        {"two likes in one change",
         [&](Document& d) {
             // Two likes arrive in one commit, so a single change carries several keys.
             ASSERT_TRUE(d.put(map(d, "likes"), "v3", true));
             ASSERT_TRUE(d.put(map(d, "likes"), "v2", true));
             d.commit();
         }},
        {"the likes replaced by another map",
         [](Document& d) {
             auto root = doc_map_entry(d, mavo::doc::ROOT, k_library_root_key);
             ASSERT_TRUE(root);
             // put_map swaps the likes key for a new map holding only v3, so the earlier liked
             // keys go with their old map rather than being set false one by one.
             auto likes = d.put_map(*root, "likes");
             ASSERT_TRUE(likes);
             ASSERT_TRUE(d.put(*likes, "v3", true));
             d.commit();
         }},
    };
    // Each step is followed by an incremental refresh and a forced whole read. Both catalogues
    // must match field by field, and the incremental flag must equal whether the whole read
    // changed anything.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(doc);
        const bool changed = by_change.refresh(doc, taken);
        whole.forget();
        // The copy is taken before the whole read, so read_changed compares against the catalogue
        // as the previous step left it.
        const Catalogue before = read;
        whole.refresh(doc, read);
        EXPECT_EQ(taken.subscriptions, read.subscriptions);
        EXPECT_EQ(taken.queue, read.queue);
        EXPECT_EQ(taken.likes, read.likes);
        EXPECT_EQ(taken.comment_likes, read.comment_likes);
        EXPECT_TRUE(taken.settings == read.settings);
        const bool read_changed = before.subscriptions != read.subscriptions || before.queue != read.queue ||
                                  before.likes != read.likes || before.comment_likes != read.comment_likes ||
                                  !(before.settings == read.settings);
        EXPECT_EQ(changed, read_changed);
        // Whatever took the change in, the lookups answer from the lists as they are now.
        const auto holds = [](const EntryList& list, const std::string& id) {
            return std::find(list.begin(), list.end(), id) != list.end();
        };
        // The ids cover entries that are present, removed and never written, so both answers of
        // each lookup are checked.
        for (const std::string id : {"q0", "q1", "q2", "q5", "q9", "v1", "v2", "v3", "vx"}) {
            EXPECT_EQ(taken.is_queued(id), holds(taken.queue, id)) << id;
            EXPECT_EQ(taken.is_liked(id), holds(taken.likes, id)) << id;
        }
        for (const std::string id : {"UCa", "UCb", "UCm", "UCz", "own_creator"})
            EXPECT_EQ(taken.is_subscribed(id), holds(taken.subscriptions, id)) << id;
    }
    // The replaced map held only v3, so that is the sole like left.
    EXPECT_EQ(taken.likes, Strings{"v3"});
}

// A read prepared away from the window stands in for the whole read when the view is given its
// document, as it was or with changes since; otherwise the whole document is read. Either way
// the catalogue, and whether it changed, end as a whole read leaves them.
TEST(LibraryView, APreparedReadEndsWhereAWholeReadDoes) {
    // Builds the same starting library for every case, including a false subscription for
    // own_dropped, which the start catalogue holds.
    const auto library = [] {
        Document doc;
        for (const char* id : {"UCa", "UCc", "UCe"}) apply(doc, A::SetSubscription{id, true});
        apply(doc, A::SetSubscription{"own_dropped", false});
        for (const char* id : {"q1", "q3"}) apply(doc, A::AddToQueue{id});
        for (const char* id : {"v1", "vx"}) apply(doc, A::SetVideoLiked{id, true});
        apply(doc, A::SetSetting{Setting::Autoplay, false});
        return doc;
    };
    struct Case {
        const char* what;
        std::function<void(Document&)> change;
        bool from_prepared;
    };
    // from_prepared says whether the prepared read must be used: it is used for no change,
    // ordinary changes since and uncommitted writes. A part replaced by text, 600 likes since, or
    // a document reloaded from its saved bytes must force a whole read.
    const Case cases[] = {
        {"the document as it was read", [](Document&) {}, true},
        {"changes since",
         [](Document& d) {
             apply(d, A::SetSubscription{"UCb", true});
             apply(d, A::SetSubscription{"UCe", false});
             apply(d, A::SetVideoLiked{"v2", true});
             apply(d, A::SetQueueMembership{"q1", false});
             apply(d, A::SetSetting{Setting::Autoplay, true});
         },
         true},
        {"writes not yet committed", [](Document& d) { ASSERT_TRUE(d.put(map(d, "queue"), "q2", true)); }, true},
        {"a part replaced since by something else",
         [](Document& d) {
             auto root = doc_map_entry(d, mavo::doc::ROOT, k_library_root_key);
             ASSERT_TRUE(root);
             ASSERT_TRUE(d.put(*root, "queue", std::string("not a map")));
             d.commit();
         },
         false},
        {"more changes since than are taken one by one",
         [](Document& d) {
             for (int i = 0; i < 600; ++i) apply(d, A::SetVideoLiked{fmt::format("w{}", i), true});
         },
         false},
        {"another document with the same content",
         [](Document& d) {
             auto copy = Document::load(d.save());
             ASSERT_TRUE(copy);
             d = std::move(*copy);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc = library();
        // The read is prepared before the case's change, so it reflects the document as built and
        // any change must be caught up afterwards.
        const LibraryView::PreparedRead prepared = LibraryView::prepare(doc);
        c.change(doc);

        Catalogue start;
        start.videos = {video("v1"), video("v2")};
        start.subscriptions = {"own", "own_dropped", "UCc"};
        start.queue = {"before"};
        Catalogue fast = start;
        Catalogue whole = start;
        LibraryView from_prepared;
        LibraryView reading;
        // offer hands the prepared read to a fresh view; its first refresh then either builds on
        // it or reads whole, and whole_reads counts the whole reads.
        from_prepared.offer(prepared);
        const bool fast_changed = from_prepared.refresh(doc, fast);
        const bool whole_changed = reading.refresh(doc, whole);
        EXPECT_EQ(from_prepared.whole_reads(), c.from_prepared ? 0u : 1u);
        EXPECT_EQ(fast.subscriptions, whole.subscriptions);
        EXPECT_EQ(fast.queue, whole.queue);
        EXPECT_EQ(fast.likes, whole.likes);
        EXPECT_EQ(fast.comment_likes, whole.comment_likes);
        EXPECT_TRUE(fast.settings == whole.settings);
        // The flag from the prepared path must match a whole read's.
        EXPECT_EQ(fast_changed, whole_changed);
        // The lists of a read prepared away from the window come ready to answer what they hold,
        // the model's own subscriptions put before the document's among the answers too.
        if (c.from_prepared) {
            EXPECT_TRUE(fast.subscriptions.indexed());
            EXPECT_TRUE(fast.queue.indexed());
        }
        // A queue taken in as it was read comes knowing where its entries stand too; a change
        // inside it since drops that, to be made again when asked.
        if (c.from_prepared && std::string_view(c.what) == "the document as it was read") {
            EXPECT_TRUE(fast.queue.order_indexed());
        }
        // position must give an entry's first index in the whole read's queue, whether the order
        // index was built ahead or is made on demand.
        for (const std::string& entry : whole.queue) {
            const auto first = size_t(std::find(whole.queue.begin(), whole.queue.end(), entry) - whole.queue.begin());
            EXPECT_EQ(fast.queue.position(entry), std::optional<size_t>(first)) << entry;
        }
        for (const std::string& entry : whole.subscriptions) EXPECT_TRUE(fast.subscriptions.contains(entry)) << entry;
        // The document's false for own_dropped removes the model's own entry of that name.
        EXPECT_FALSE(fast.subscriptions.contains("own_dropped"));
        for (const std::string& entry : whole.queue) EXPECT_TRUE(fast.queue.contains(entry)) << entry;

        // What comes after is taken in key by key from where the prepared read left the view.
        apply(doc, A::SetSubscription{"UCd", true});
        apply(doc, A::SetVideoLiked{"v1", false});
        from_prepared.refresh(doc, fast);
        reading.forget();
        reading.refresh(doc, whole);
        EXPECT_EQ(fast.subscriptions, whole.subscriptions);
        EXPECT_EQ(fast.likes, whole.likes);
    }
}

}  // namespace
}  // namespace reko
