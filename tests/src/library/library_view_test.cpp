#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "library/library_view.h"
#include "library/reducer.h"
#include "library/doc_values.h"

namespace reko {
namespace {

using mavo::doc::Document;
using A = RekoAction;
using Strings = std::vector<std::string>;

void apply(Document& doc, const RekoAction& action) {
    auto applied = apply_reko_action(action, doc);
    ASSERT_TRUE(applied.has_value()) << applied.error().debug();
    doc.commit();
}

Video video(const char* id) {
    Video v;
    v.id = id;
    return v;
}

// The view is read only when the document moved: a catalogue edited behind its back keeps the
// edit until then, which is how an idle frame is seen to read nothing.
TEST(LibraryView, ReadsTheDocumentOnlyWhenItHasMoved) {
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
    const Step steps[] = {
        {"a committed change", [](Document& d) { apply(d, A::AddToQueue{"q1"}); }},
        {"writes not yet committed",
         [](Document& d) {
             auto root = doc_map_entry(d, mavo::doc::ROOT, k_library_root_key);
             ASSERT_TRUE(root);
             auto queue = doc_map_entry(d, *root, "queue");
             ASSERT_TRUE(queue);
             ASSERT_TRUE(d.put(*queue, "q2", true));
             ASSERT_GT(d.pending_ops(), 0u);
         }},
        {"a change merged from another replica",
         [](Document& d) {
             Document other;
             apply(other, A::SetQueueMembership{"q3", true});
             ASSERT_TRUE(d.merge(other));
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        model.queue = {"stale"};
        step.change(doc);
        EXPECT_TRUE(view.refresh(doc, model));
        EXPECT_EQ(std::count(model.queue.begin(), model.queue.end(), "stale"), 0);
        EXPECT_FALSE(view.refresh(doc, model));
    }
    EXPECT_EQ(model.queue, (Strings{"q1", "q2", "q3"}));

    model.queue = {"edited"};
    view.forget();
    EXPECT_TRUE(view.refresh(doc, model)) << "a forgotten view reads whatever the document's state";
    EXPECT_EQ(model.queue, (Strings{"q1", "q2", "q3"}));
}

TEST(LibraryView, LikedVideosShowOnceTheCatalogueKnowsThem) {
    Document doc;
    apply(doc, A::SetVideoLiked{"later", true});
    apply(doc, A::SetVideoLiked{"a", true});
    Catalogue model;
    model.videos = {video("a")};
    LibraryView view;
    view.refresh(doc, model);
    EXPECT_EQ(model.likes, Strings{"a"});

    model.videos.insert(model.videos.begin(), video("later"));
    EXPECT_TRUE(view.show_likes(model));
    EXPECT_EQ(model.likes, (Strings{"later", "a"}));
    EXPECT_FALSE(view.show_likes(model));

    // Without likes in the document the model's own stay as they are.
    Document bare;
    apply(bare, A::SetSetting{Setting::Autoplay, false});
    Catalogue own;
    own.videos = {video("a")};
    own.likes = {"a"};
    LibraryView fresh;
    fresh.refresh(bare, own);
    EXPECT_FALSE(fresh.show_likes(own));
    EXPECT_EQ(own.likes, Strings{"a"});
}

}  // namespace
}  // namespace reko
