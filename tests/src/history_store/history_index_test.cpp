#include "history_store/history_index.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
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
        {"a lower clear changes nothing",
         [&] {
             apply(doc, OwnerHistoryAction::Clear{10, "clear-3"});
         }},
    };
    HistoryIndex index;
    index.rebuild(doc);
    EXPECT_FALSE(index.has_entries());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const size_t before = doc.change_count();
        step.run();
        index.take_changes(doc, before);
        EXPECT_TRUE(index.has_entries());
        EXPECT_EQ(index.newest(100), read_in_full(doc));
        EXPECT_EQ(index.visible_count(), read_in_full(doc).size());
        HistoryIndex fresh;
        fresh.rebuild(doc);
        EXPECT_EQ(fresh.newest(100), read_in_full(doc));
    }
    const auto all = read_in_full(doc);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(index.newest(1), (std::vector<WatchedVideo>{all[0]})) << "the newest, cut to the limit";
}

}  // namespace
