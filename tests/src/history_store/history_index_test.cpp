#include "history_store/history_index.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "history_store/owner_history_action.h"
#include "history_store/readers.h"

namespace reko {
void PrintTo(const WatchedVideo& v, std::ostream* os) { *os << v.video_id << "@" << v.watched_at_ms; }
}  // namespace reko

namespace {

using mavo::doc::Document;
using reko::HistoryIndex;
using reko::OwnerHistoryAction;
using reko::WatchedVideo;

// What a full read of the document shows, newest first, equal times by video id.
std::vector<WatchedVideo> read_in_full(const Document& doc) {
    std::vector<WatchedVideo> out;
    for (const auto& e : reko::visible_history(doc).value_or(std::vector<reko::VisibleEntry>{}))
        out.push_back(WatchedVideo{e.video_id, e.watched_at_ms});
    std::sort(out.begin(), out.end(), [](const WatchedVideo& a, const WatchedVideo& b) {
        return a.watched_at_ms != b.watched_at_ms ? a.watched_at_ms > b.watched_at_ms : a.video_id < b.video_id;
    });
    return out;
}

OwnerHistoryAction watch(std::string video, uint64_t at, bool present = true) {
    return OwnerHistoryAction::SetEntry{video, at, present, "m-" + video + "-" + std::to_string(at)};
}

std::vector<std::string> ids(const std::vector<WatchedVideo>& entries) {
    std::vector<std::string> out;
    for (const WatchedVideo& entry : entries) out.push_back(entry.video_id);
    return out;
}

void apply(Document& doc, const OwnerHistoryAction& action) {
    ASSERT_TRUE(action.apply_to_document(doc));
    doc.commit();
}

// Step by step, the index kept up to date change by change shows what a full read shows: after
// watches, a re-watch, an older time written over a newer one, removals, clears, entries after a
// clear, and changes merged in from another replica (concurrent values, a clear, a replaced map).
TEST(HistoryIndex, ChangeByChangeItShowsWhatAFullReadShows) {
    Document doc;
    Document other;  // another device's replica, forked once the history exists
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"first watch", [&] { apply(doc, watch("a", 100)); }},
        {"more watches",
         [&] {
             apply(doc, watch("b", 200));
             apply(doc, watch("c", 150));
             apply(doc, watch("d", 200));
         }},
        {"fork", [&] { other = *Document::load(doc.save()); }},
        {"re-watch moves to the front", [&] { apply(doc, watch("a", 300)); }},
        {"an older time written over a newer one", [&] { apply(doc, watch("b", 120)); }},
        {"removal", [&] { apply(doc, watch("c", 310, false)); }},
        {"clear hides up to its time",
         [&] {
             apply(doc, OwnerHistoryAction::Clear{200, "clear-1"});
         }},
        {"watch after the clear", [&] { apply(doc, watch("e", 201)); }},
        {"an entry at the clear's time stays hidden", [&] { apply(doc, watch("f", 200)); }},
        {"merged: a concurrent newer watch and a later clear",
         [&] {
             apply(other, watch("d", 400));
             apply(other, watch("g", 500));
             apply(other, OwnerHistoryAction::Clear{250, "clear-2"});
             ASSERT_TRUE(doc.merge(other));
         }},
        {"merged: the other side replaced the entries map",
         [&] {
             auto history = reko::child_map(other, mavo::doc::ROOT, "owner_history");
             ASSERT_TRUE(history);
             ASSERT_TRUE(other.put_map(*history, "entries"));
             apply(other, watch("h", 600));
             ASSERT_TRUE(doc.merge(other));
         }},
        {"many watches at once, between the older ones",
         [&] {
             for (uint64_t i = 0; i < 300; ++i) apply(doc, watch("m" + std::to_string(i), 590 + (i % 30)));
             apply(doc, watch("h", 605));
             apply(doc, watch("m7", 10, false));
         }},
        {"a lower clear changes nothing",
         [&] {
             apply(doc, OwnerHistoryAction::Clear{10, "clear-3"});
         }},
    };
    HistoryIndex index;
    index.rebuild(doc);
    EXPECT_FALSE(index.has_entries());
    // A reader's copy of the list, taking only what changed when it can.
    std::vector<std::string> reader;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const size_t before = doc.change_count();
        step.run();
        index.take_changes(doc, before);
        EXPECT_TRUE(index.has_entries());
        EXPECT_EQ(index.newest(1000), read_in_full(doc));
        const HistoryIndex::Changes changes = index.take_changes_since_last_read();
        if (changes.all)
            reader = ids(index.newest(index.visible_count()));
        else
            reko::take_history_changes(reader, index, changes);
        EXPECT_EQ(reader, ids(read_in_full(doc)));
        EXPECT_EQ(index.visible_count(), read_in_full(doc).size());
        HistoryIndex fresh;
        fresh.rebuild(doc);
        EXPECT_EQ(fresh.newest(1000), read_in_full(doc));
    }
    const auto all = read_in_full(doc);
    ASSERT_EQ(all.size(), 301u);
    EXPECT_EQ(index.newest(1), (std::vector<WatchedVideo>{all[0]})) << "the newest, cut to the limit";
}

// The window moves what it records to the front of its list before the history says so, and keeps
// at the end what the history does not know: taking the changes puts each recorded id once where
// the history shows it, reports whether the list changed, and leaves the window's own ids last.
TEST(HistoryIndex, AReadersListTakesWhatChangedWhereverTheWindowPutIt) {
    Document doc;
    HistoryIndex index;
    index.rebuild(doc);
    const std::pair<const char*, uint64_t> seed[] = {{"a", 100}, {"b", 200}, {"c", 300}};
    for (const auto& [id, at] : seed) apply(doc, watch(id, at));
    index.take_changes(doc, 0);
    (void)index.take_changes_since_last_read();
    struct Case {
        const char* what;
        std::vector<std::string> window;
        OwnerHistoryAction change;
        std::vector<std::string> shown;
        bool changed;
    };
    const Case cases[] = {
        {"a re-watch the window moved first", {"a", "c", "b", "own"}, watch("a", 400), {"a", "c", "b", "own"}, false},
        {"a re-watch the window has not moved", {"c", "b", "a", "own"}, watch("a", 400), {"a", "c", "b", "own"}, true},
        {"a new watch the window put first",
         {"n", "c", "b", "a", "own"},
         watch("n", 400),
         {"n", "c", "b", "a", "own"},
         false},
        {"one of the window's own comes to be recorded",
         {"c", "b", "a", "own", "x"},
         watch("own", 250),
         {"c", "own", "b", "a", "x"},
         true},
        {"a removal the window made first", {"c", "a", "own"}, watch("b", 500, false), {"c", "a", "own"}, false},
        {"an older time written over a newer one", {"c", "b", "a"}, watch("c", 50), {"b", "a", "c"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document copy = *Document::load(doc.save());
        HistoryIndex copy_index;
        copy_index.rebuild(copy);
        (void)copy_index.take_changes_since_last_read();
        const size_t before = copy.change_count();
        apply(copy, c.change);
        copy_index.take_changes(copy, before);
        const HistoryIndex::Changes changes = copy_index.take_changes_since_last_read();
        ASSERT_FALSE(changes.all);
        std::vector<std::string> list = c.window;
        EXPECT_EQ(reko::take_history_changes(list, copy_index, changes), c.changed);
        EXPECT_EQ(list, c.shown);
    }
}

}  // namespace
