// The library file is read on a thread of its own, and so is the library in it: the window takes
// that read in with the file rather than reading every entry in a frame. Whatever happened
// meanwhile, the catalogue ends as a whole read of the document leaves it.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/launch.h"
#include "library/reducer.h"
#include "platform/ui/persist.h"
#include "tests/support/app/app_fixture.h"
#include "tests/support/temp_dir.h"

namespace reko {
namespace {

namespace fs = std::filesystem;
namespace ui = mavo_ui::widget;
using mavo::doc::Document;
using mavo_ui::persist::PersistedDocument;
using test_app::FakeFetch;
using A = RekoAction;

constexpr size_t k_entries = 40;

void apply(Document& doc, const RekoAction& action) {
    auto applied = apply_reko_action(action, doc);
    ASSERT_TRUE(applied.has_value()) << applied.error().debug();
    doc.commit();
}

// Subscriptions (one of them the catalogue's own, dropped), a queue, likes of videos the
// catalogue knows and does not, comment likes and settings.
Document full_library() {
    Document doc;
    for (size_t i = 0; i < k_entries; ++i) {
        apply(doc, A::SetSubscription{fmt::format("UC{:02}", i), true});
        apply(doc, A::AddToQueue{fmt::format("q{:02}", i)});
        apply(doc, A::SetVideoLiked{fmt::format("v{:02}", i), true});
    }
    apply(doc, A::SetSubscription{"UC07", false});
    apply(doc, A::SetSubscription{"ch_b", false});
    apply(doc, A::SetQueueMembership{"q03", false});
    apply(doc, A::SetVideoLiked{"vid_2", true});
    apply(doc, A::SetVideoLiked{"vid_3", true});
    apply(doc, A::SetCommentLiked{"c1", true});
    apply(doc, A::SetCommentLiked{"c2", false});
    apply(doc, A::SetSetting{Setting::Autoplay, false});
    apply(doc, A::SetPreferredQuality{"720p"});
    apply(doc, A::SetSponsorCategory{SponsorCategory::Intro, SponsorMode::Skip});
    return doc;
}

Document without_library_root() {
    Document doc;
    auto other = doc.put_map(mavo::doc::ROOT, "another_app");
    EXPECT_TRUE(other.has_value());
    if (other) {
        EXPECT_TRUE(doc.put(*other, "flag", true).has_value());
    }
    doc.commit();
    return doc;
}

Document library_without_queue() {
    Document doc;
    apply(doc, A::SetSubscription{"UC01", true});
    apply(doc, A::SetVideoLiked{"vid_1", true});
    return doc;
}

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// One window on its own copy of the file: the program's own opener, or one that leaves the
// library to the frame that takes the file in.
struct Window {
    Window(const std::string& file, const Catalogue& own, bool prepared) : app(test_app::make_app(fetch, own)) {
        const fs::path path = dir.path() / "library.automerge";
        write_file(path, file);
        mavo_ui::persist::Options options;
        if (prepared) options.prepare = prepare_library;
        store.emplace(PersistedDocument::open_in_background(path, options));
    }

    void frame() {
        app.sync(store->document(), ui::SyncCtx{ui::Clock::now(), &store->health(), nullptr, &store->prepared()});
    }

    test_support::TempDir dir;
    FakeFetch fetch;
    RekoApp app;
    std::optional<PersistedDocument> store;
};

struct Case {
    const char* name;
    std::function<std::string()> file;
    // What the user does between the first frame and the file's coming in.
    std::function<void(Window&)> meanwhile;
    // What happens after it came in.
    std::function<void(Window&)> later;
    // The window starts from the prepared read (else it reads the whole document, or nothing).
    bool from_prepared;
};

void queue(Window& w, const char* id, bool queued) { apply(w.store->document(), A::SetQueueMembership{id, queued}); }

TEST(LibraryTakeIn, EndsWhereAWholeReadOfTheFileDoes) {
    const auto full = [] { return full_library().save(); };
    const Case cases[] = {
        {"a plain file", full, nullptr, nullptr, true},
        {"the user liked, unsubscribed and queued while the file was read", full,
         [](Window& w) {
             test_app::run_intents(w.app, w.store->document(),
                                   {Intent::ToggleLike{"vid_1"}, Intent::ToggleLike{"vid_3"},
                                    Intent::ToggleSubscription{"ch_a"}, Intent::ToggleSubscription{"UC05"}});
             queue(w, "q00", false);
             queue(w, "q99", true);
             queue(w, "q03", true);
         },
         nullptr, true},
        {"writes not yet committed when the file comes in", full,
         [](Window& w) {
             queue(w, "q01", false);
             Document& doc = w.store->document();
             auto root = doc.get(mavo::doc::ROOT, "reko");
             ASSERT_TRUE(root.has_value() && root->has_value());
             auto queue_map = doc.get(*mavo::doc::as_map(**root), "queue");
             ASSERT_TRUE(queue_map.has_value() && queue_map->has_value());
             ASSERT_TRUE(doc.put(*mavo::doc::as_map(**queue_map), "q50", true).has_value());
             ASSERT_GT(doc.pending_ops(), 0u);
         },
         nullptr, true},
        {"the catalogue's own subscriptions", full,
         [](Window& w) {
             w.app.state_mut().subscriptions = {"ch_a", "own_x", "ch_b", "UC10"};
         },
         nullptr, true},
        {"a file without the library", [] { return without_library_root().save(); }, nullptr, nullptr, true},
        {"a file without the library, the user liked meanwhile", [] { return without_library_root().save(); },
         [](Window& w) { test_app::run_intents(w.app, w.store->document(), {Intent::ToggleLike{"vid_1"}}); }, nullptr,
         false},
        {"a file without a queue, the user queued meanwhile", [] { return library_without_queue().save(); },
         [](Window& w) { queue(w, "q1", true); }, nullptr, false},
        {"an unreadable file, set aside", [] { return std::string("not a document"); },
         [](Window& w) { test_app::run_intents(w.app, w.store->document(), {Intent::ToggleLike{"vid_1"}}); }, nullptr,
         false},
        {"an empty file", [] { return std::string(); }, nullptr, nullptr, false},
        {"another window's save taken in later", full, nullptr,
         [](Window& w) {
             PersistedDocument other = PersistedDocument::open_at(*w.store->path());
             apply(other.document(), A::SetSubscription{"UC00", false});
             apply(other.document(), A::SetSubscription{"UCzz", true});
             apply(other.document(), A::SetVideoLiked{"vid_1", true});
             ASSERT_TRUE(other.save().has_value());
             ASSERT_TRUE(w.store->save().has_value());
             w.frame();
         },
         true},
    };
    Catalogue own = test_app::small_catalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.file();
        Window fast(file, own, true);
        Window whole(file, own, false);
        for (Window* w : {&fast, &whole}) {
            w->frame();
            ASSERT_TRUE(w->store->loading());
            if (c.meanwhile) c.meanwhile(*w);
            w->frame();
            // Starts the reading thread when it has not begun, and waits for it.
            w->store->finish_loading();
        }
        const size_t fast_reads = fast.app.library_view().whole_reads();
        const size_t whole_reads = whole.app.library_view().whole_reads();
        fast.frame();
        whole.frame();
        EXPECT_EQ(fast.store->prepared(), nullptr) << "taken by the window";
        if (c.from_prepared) {
            EXPECT_EQ(fast.app.library_view().whole_reads(), fast_reads) << "the frame read no whole library";
            EXPECT_EQ(whole.app.library_view().whole_reads(), whole_reads + 1);
        } else {
            EXPECT_EQ(fast.app.library_view().whole_reads() - fast_reads,
                      whole.app.library_view().whole_reads() - whole_reads);
        }
        if (c.later) {
            c.later(fast);
            c.later(whole);
        }
        const Catalogue& got = fast.app.state();
        const Catalogue& want = whole.app.state();
        EXPECT_EQ(got.subscriptions, want.subscriptions);
        EXPECT_EQ(got.queue, want.queue);
        EXPECT_EQ(got.likes, want.likes);
        EXPECT_EQ(got.comment_likes, want.comment_likes);
        EXPECT_TRUE(got.settings == want.settings);
    }
}

// The whole library, taken in from the file: what the comparison above stands on.
TEST(LibraryTakeIn, ThePreparedReadShowsTheFilesLibrary) {
    Window w(full_library().save(), test_app::small_catalogue(), true);
    w.frame();
    w.store->finish_loading();
    w.frame();
    const Catalogue& got = w.app.state();
    ASSERT_EQ(got.subscriptions.size(), k_entries);  // ch_a first, UC07 left out
    EXPECT_EQ(got.subscriptions.front(), "ch_a");
    EXPECT_EQ(got.subscriptions[1], "UC00");
    EXPECT_EQ(got.queue.size(), k_entries - 1);
    EXPECT_EQ(got.likes, (std::vector<std::string>{"vid_2", "vid_3"}));
    EXPECT_EQ(got.comment_likes, (std::map<std::string, bool>{{"c1", true}, {"c2", false}}));
    EXPECT_FALSE(got.settings.autoplay);
    EXPECT_EQ(got.settings.preferred_quality, "720p");
}

}  // namespace
}  // namespace reko
