/*
 * Tests that HistoryIndex reports its changes so that a reader's copy of the newest-first id list
 * can be brought up to date. Each test drives the index with OwnerHistoryAction values or records
 * and drains take_changes_since_last_read. It feeds the result either to a full copy of
 * newest_ids, when Changes.all is set, or to reko::take_history_changes, then compares the
 * reader's list with the index. Draining once right after construction makes the next batch hold
 * only the changes under test.
 */
#include "history_store/history_index.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "history_store/owner_history_action.h"

namespace {

using reko::HistoryEntryRecord;
using reko::HistoryIndex;
using reko::HistoryState;
using reko::OwnerHistoryAction;

// Builds a SetEntry whose mutation id comes from video and time, so watch("a", 100) carries
// "m-a-100"; present = false makes the action a removal at that time.
OwnerHistoryAction watch(std::string video, uint64_t at, bool present = true) {
    return OwnerHistoryAction::SetEntry{video, at, present, "m-" + video + "-" + std::to_string(at)};
}

// A reader's copy of the list follows every kind of change by taking only what changed (or all of
// it when told so), and always shows what the index shows: actions applied, records the writer
// found in another window's file, videos let go, clears, and a whole history taken over.
TEST(HistoryIndex, AReadersListFollowsEveryChange) {
    HistoryIndex index;
    std::vector<std::string> reader;
    // Drains the pending changes: when they are flagged as all, the reader recopies the whole
    // list; otherwise only the changed ids are moved, added or dropped in place.
    const auto take = [&] {
        const HistoryIndex::Changes changes = index.take_changes_since_last_read();
        if (changes.all)
            reader = index.newest_ids();
        else
            reko::take_history_changes(reader, index, changes);
    };
    // Steps run in order and each builds on the index the earlier ones left, so inserting or
    // reordering steps changes what later steps test.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"watches",
         [&] {
             index.apply(watch("a", 100));
             index.apply(watch("b", 200));
             index.apply(watch("c", 150));
             index.apply(watch("d", 200));
         }},
        {"a re-watch moves to the front", [&] { index.apply(watch("a", 300)); }},
        {"an older time written over a newer one", [&] { index.apply(watch("b", 120)); }},
        {"a removal", [&] { index.apply(watch("c", 310, false)); }},
        {"another window's records",
         [&] {
             // take_record stands for records found in another window's file, not actions applied
             // here.
             index.take_record("e", HistoryEntryRecord{true, 250, "m-e"});
             index.take_record("d", HistoryEntryRecord{true, 400, "m-d2"});
         }},
        {"the oldest let go", [&] { index.take_record("b", std::nullopt); }},
        {"a clear", [&] { index.raise_clear(260); }},
        {"a lower clear changes nothing", [&] { index.raise_clear(10); }},
        {"many at once, between the others",
         [&] {
             // Times cycle through 390 to 419 (i % 30), so many of the 300 tie on time and they
             // straddle d's record at 400; m7 is then removed at a time far older than its watch.
             for (uint64_t i = 0; i < 300; ++i) index.apply(watch("m" + std::to_string(i), 390 + (i % 30)));
             index.apply(watch("m7", 10, false));
         }},
        {"a whole history taken over",
         [&] {
             HistoryState state;
             state.apply(watch("x", 1000));
             state.apply(watch("y", 900));
             // Assigning a fresh index discards everything before it; however the next take
             // reports this, the reader must end up matching the new index.
             index = HistoryIndex(std::move(state));
         }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        take();
        // Both ids and count must agree after every step, so a missed change shows up at the step
        // that caused it.
        EXPECT_EQ(reader, index.newest_ids());
        EXPECT_EQ(index.visible_count(), reader.size());
    }
}

// The window's own entries (which the history never recorded) stay last in their order; one the
// history comes to record moves to where it is shown; the answer says whether the list changed.
TEST(HistoryIndex, AReadersListKeepsItsOwnEntriesLast) {
    // shown is the list expected after taking in change; changed is the expected return of
    // take_history_changes, which is false when the order already matched.
    struct Case {
        const char* what;
        OwnerHistoryAction change;
        std::vector<std::string> shown;
        bool changed;
    };
    const Case cases[] = {
        {"a re-watch of the newest", watch("c", 400), {"c", "b", "a", "own", "x"}, false},
        {"a re-watch", watch("a", 400), {"a", "c", "b", "own", "x"}, true},
        {"a new watch", watch("n", 250), {"c", "n", "b", "a", "own", "x"}, true},
        {"one of the window's own comes to be recorded", watch("own", 250), {"c", "own", "b", "a", "x"}, true},
        {"one of the window's own is removed", watch("x", 250, false), {"c", "b", "a", "own"}, true},
        {"a removal", watch("b", 500, false), {"c", "a", "own", "x"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HistoryState state;
        // The recorded history is c (300), b (200), a (100), which matches the first three of the
        // list below.
        for (const auto& [id, at] : {std::pair{"a", 100}, {"b", 200}, {"c", 300}}) state.apply(watch(id, uint64_t(at)));
        HistoryIndex index(std::move(state));
        (void)index.take_changes_since_last_read();
        // own and x are never recorded by this state, so they play the window's own entries held
        // after the recorded ones.
        std::vector<std::string> list = {"c", "b", "a", "own", "x"};
        index.apply(c.change);
        const HistoryIndex::Changes changes = index.take_changes_since_last_read();
        // A single action must arrive as a partial change, or the code under test would never run.
        ASSERT_FALSE(changes.all);
        EXPECT_EQ(reko::take_history_changes(list, index, changes), c.changed);
        EXPECT_EQ(list, c.shown);
    }
}

// Taking a change into a list of 100,000 looks up the changed ids and a few dozen others on the
// way to them, not the list.
TEST(HistoryIndex, ATakeInLooksUpOnlyWhatChanged) {
    constexpr size_t k_entries = 100'000;
    HistoryState state;
    // Ids are zero-padded to six digits, v000000 to v099999, with times rising by one, so
    // newest_ids lists v099999 first.
    for (size_t i = 0; i < k_entries; ++i) state.apply(watch(fmt::format("v{:06}", i), 1'000'000 + i));
    const std::vector<std::string> listed = state.newest_ids();
    struct Case {
        const char* what;
        std::vector<OwnerHistoryAction> changes;
    };
    const Case cases[] = {
        {"a re-watch from the middle", {watch("v050000", 9'000'000)}},
        {"a new watch", {watch("new", 9'000'000)}},
        {"a removal near the end", {watch("v000010", 9'000'000, false)}},
        {"a removal, a re-watch and two new watches",
         {watch("v000500", 9'000'000, false), watch("v099990", 9'000'001), watch("new-1", 9'000'002),
          watch("new-2", 1'050'000)}},
        {"two removals and a re-watch from between them",
         {watch("v090000", 9'000'000, false), watch("v000020", 9'000'001, false), watch("v040000", 9'000'002)}},
        {"ten at once",
         [] {
             std::vector<OwnerHistoryAction> ten;
             for (size_t i = 0; i < 10; ++i) ten.push_back(watch(fmt::format("v{:06}", i * 9999), 9'000'000 + i));
             return ten;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a fresh index from the same state and drains the construction's
        // changes, so only the case's actions are counted.
        HistoryIndex index(state);
        (void)index.take_changes_since_last_read();
        for (const OwnerHistoryAction& action : c.changes) index.apply(action);
        const HistoryIndex::Changes changes = index.take_changes_since_last_read();
        size_t lookups = 0;
        std::vector<std::string> list = listed;
        // This overload takes a lookup callback instead of the index, which lets the test count
        // every position query.
        reko::take_history_changes(list, changes, [&](std::string_view id) {
            ++lookups;
            return index.shown_at(id);
        });
        EXPECT_EQ(list, index.newest_ids());
        // A binary search over 100,000 ids takes about 17 steps, so three searches per change come
        // to about 51, which is under the bound of 80 per change.
        EXPECT_LE(lookups, c.changes.size() * 80) << "about three binary searches a change";
    }
}

}  // namespace
