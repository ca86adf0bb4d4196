/*
 * Tests that a saved Document can be read into a HistoryState and written back as a compact file
 * without changing what a reader sees. read_document reads a loaded document through the readers
 * header, and read_state reads a HistoryState. Both yield a DocumentReading that compares by
 * value. The first test walks a document through edits, merges and damage, checking the document,
 * the state and the rewritten file against each other after each step. The others check the
 * written file's shape, the record text, and trimming to a size limit.
 */
#include "history_store/history_snapshot.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "history_store/readers.h"

namespace {

using mavo::doc::Document;
using reko::HistoryEntryRecord;
using reko::HistoryState;
using reko::OwnerHistoryAction;

using Listing = std::vector<std::pair<std::string, uint64_t>>;

// An explicit mutation id lets a test make two records tie on it; otherwise it is built as
// m-<video>-<at>, e.g. m-a-100.
OwnerHistoryAction watch(std::string video, uint64_t at, bool present = true, std::string mutation = "") {
    if (mutation.empty()) mutation = fmt::format("m-{}-{}", video, at);
    return OwnerHistoryAction::SetEntry{std::move(video), at, present, std::move(mutation)};
}

// On failure ASSERT_TRUE returns from this helper and skips the commit; the caller carries on, but
// the test is already marked failed.
void apply(Document& doc, const OwnerHistoryAction& action) {
    ASSERT_TRUE(action.apply_to_document(doc)) << action.fmt();
    doc.commit();
}

// Orders by time descending and breaks ties by id ascending, so (b, 200), (a, 200), (c, 300)
// becomes c, a, b.
Listing newest_first(Listing out) {
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return out;
}

// What a reader of the loaded document shows.
struct DocumentReading {
    // Left unset when visible_history yields nothing, which is distinct from an empty listing; the
    // test loop relies on that difference.
    std::optional<Listing> shown;
    // Only keys that parse as records, in the order the document lists its keys.
    std::vector<std::pair<std::string, HistoryEntryRecord>> records;
    bool legacy = false;
    bool operator==(const DocumentReading&) const = default;
};

DocumentReading read_document(const Document& doc) {
    DocumentReading out;
    // The visible entries are sorted with newest_first, so their order depends only on time and
    // id.
    if (auto visible = reko::visible_history(doc)) {
        Listing shown;
        for (const auto& e : *visible) shown.emplace_back(e.video_id, e.watched_at_ms);
        out.shown = newest_first(std::move(shown));
    }
    // Walks owner_history, then entries; a missing level leaves records empty. A value
    // history_entry_reader cannot parse, such as the junk string or the integer written under f,
    // is skipped.
    if (auto owner_history = reko::child_map(doc, mavo::doc::ROOT, "owner_history"))
        if (auto entries = reko::child_map(doc, *owner_history, "entries"))
            for (const std::string& key : doc.keys(*entries).value_or(std::vector<std::string>{}))
                if (auto record = reko::history_entry_reader(doc, *entries, key))
                    out.records.emplace_back(key, *record);
    out.legacy = reko::legacy_migration_marked(doc);
    return out;
}

DocumentReading read_state(const HistoryState& state) {
    DocumentReading out;
    // has_entries decides whether shown is set at all, matching the document side, where no
    // history leaves it unset.
    if (state.has_entries) {
        Listing shown;
        // Taken in newest_ids order without re-sorting, so the comparison also checks that the
        // state orders entries as newest_first does.
        for (const std::string& id : state.newest_ids()) shown.emplace_back(id, *state.shown_at(id));
        out.shown = std::move(shown);
    }
    state.records.for_each(
        [&](std::string_view id, const auto&) { out.records.emplace_back(id, *state.records.record(id)); });
    // Sorted by id so the result does not depend on the order in which for_each visits records.
    std::sort(out.records.begin(), out.records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.legacy = state.legacy_migrated;
    return out;
}

HistoryState read(const std::string& bytes) {
    // On a read error the test is marked failed with the message and goes on with an empty state,
    // so later comparisons report too.
    auto state = reko::read_history(bytes, {});
    EXPECT_TRUE(state) << (state ? "" : state.error());
    return state ? std::move(*state) : HistoryState{};
}

// Step by step, reading the file shows what a reader of the loaded document shows, and so does
// the file written from what was read: after watches, a re-watch, an older time written over a
// newer one, removals, clears, concurrent records from another replica (tied on time, on mutation
// id), a replaced entries map, values that are no record, and the migration marker.
TEST(HistorySnapshot, ReadingAFileShowsWhatTheDocumentShows) {
    Document doc;
    Document other;
    // Steps build on each other across both documents; from the third step on, other is a fork of
    // doc, which lets the merges below combine concurrent edits.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"no history yet", [&] { ASSERT_TRUE(doc.put(mavo::doc::ROOT, "unrelated", true)); }},
        {"watches",
         [&] {
             apply(doc, watch("a", 100));
             apply(doc, watch("b", 200));
             apply(doc, watch("c", 150));
         }},
        {"fork", [&] { other = *Document::load(doc.save()); }},
        {"a re-watch and an older time written over a newer one",
         [&] {
             apply(doc, watch("a", 300));
             apply(doc, watch("b", 120));
         }},
        {"removal", [&] { apply(doc, watch("c", 310, false)); }},
        {"clears",
         [&] {
             // A lower clear follows a higher one; document and state must agree on which one
             // counts.
             apply(doc, OwnerHistoryAction::Clear{130, "clear-1"});
             apply(doc, OwnerHistoryAction::Clear{110, "clear-0"});
         }},
        {"concurrent records: later watch, equal times by mutation id, equal records by write order",
         [&] {
             // d ties on time 500 with mutation ids m-b against m-a, and e ties on both time and
             // mutation id and differs only in present, so the merge must settle each tie.
             apply(other, watch("a", 400));
             apply(other, watch("d", 500, true, "m-b"));
             apply(doc, watch("d", 500, true, "m-a"));
             apply(other, watch("e", 600, true, "same"));
             apply(doc, watch("e", 600, false, "same"));
             ASSERT_TRUE(doc.merge(other));
         }},
        {"a value that is no record, beside one that is",
         [&] {
             auto entries = reko::child_map(doc, *reko::child_map(doc, mavo::doc::ROOT, "owner_history"), "entries");
             // A string that does not parse as a record; meanwhile other writes an integer under f
             // before a real watch of f replaces it.
             ASSERT_TRUE(doc.put(*entries, "junk", std::string("{not a record")));
             ASSERT_TRUE(other.put(
                 *reko::child_map(other, *reko::child_map(other, mavo::doc::ROOT, "owner_history"), "entries"), "f",
                 int64_t(5)));
             apply(other, watch("f", 700));
             ASSERT_TRUE(doc.merge(other));
         }},
        {"the migration marker", [&] { apply(doc, OwnerHistoryAction::LegacyMigrationComplete{}); }},
        {"the other side replaced the entries map",
         [&] {
             auto history = reko::child_map(other, mavo::doc::ROOT, "owner_history");
             // put_map gives other a fresh, empty entries map, so after the merge the document
             // engine decides which entries map doc shows.
             ASSERT_TRUE(other.put_map(*history, "entries"));
             apply(other, watch("g", 800));
             ASSERT_TRUE(doc.merge(other));
         }},
        {"owner_history made something else", [&] { ASSERT_TRUE(doc.put(mavo::doc::ROOT, "owner_history", true)); }},
        {"and a map again", [&] { apply(doc, watch("h", 900)); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        const DocumentReading expected = read_document(doc);
        // The state comes from the saved bytes, not from the Document object, so the snapshot
        // reader is checked against the engine's own reading.
        const HistoryState state = read(doc.save());
        EXPECT_EQ(read_state(state), expected);

        auto written = reko::write_history(state);
        ASSERT_TRUE(written) << written.error();
        auto loaded = Document::load(*written);
        ASSERT_TRUE(loaded) << "the document engine reads what is written";
        DocumentReading rewritten = read_document(*loaded);
        // An entries map without a single record is not worth writing.
        if (!expected.shown && rewritten.shown && rewritten.shown->empty()) rewritten.shown.reset();
        // Only shown and records are compared here; legacy is covered by the state comparison on
        // the next check.
        EXPECT_EQ(rewritten.shown, expected.shown);
        EXPECT_EQ(rewritten.records, expected.records);
        // Reading the written file must give back the very state it was written from.
        EXPECT_EQ(read_state(read(*written)), read_state(state));
    }
}

// The file holds one change: the record that won for every video, newest first, one clear for all,
// the marker, and nothing else of what was there.
TEST(HistorySnapshot, TheFileHoldsEveryRecordOnceAndOneClear) {
    Document doc;
    // v1 is written twice, and only the second record, time 1001 with mutation id new, may appear
    // in the file.
    apply(doc, watch("v1", 1000, true, "old"));
    apply(doc, watch("v1", 1001, true, "new"));
    // A removal and a watch below the clear both stay as records, so entries keeps cleared,
    // removed and v1.
    apply(doc, watch("removed", 900, false));
    apply(doc, watch("cleared", 400));
    apply(doc, OwnerHistoryAction::Clear{500, "clear-a"});
    // The clears at 500 and 300 are expected to become one key named after the larger value.
    apply(doc, OwnerHistoryAction::Clear{300, "clear-b"});
    apply(doc, OwnerHistoryAction::LegacyMigrationComplete{});
    // Unrelated root data that the file must not carry.
    ASSERT_TRUE(doc.put(mavo::doc::ROOT, "padding", mavo::doc::Bytes{std::string(1000, 'x')}));
    auto written = reko::write_history(read(doc.save()));
    ASSERT_TRUE(written);
    Document file = *Document::load(*written);
    // One change and a single value under v1 show that the document's past changes and conflicting
    // writes were not carried over.
    EXPECT_EQ(file.change_count(), 1u);
    EXPECT_EQ(*file.keys(mavo::doc::ROOT), std::vector<std::string>{"owner_history"});
    const auto owner_history = *reko::child_map(file, mavo::doc::ROOT, "owner_history");
    const auto entries = *reko::child_map(file, owner_history, "entries");
    EXPECT_EQ(*file.keys(entries), (std::vector<std::string>{"cleared", "removed", "v1"}));
    EXPECT_EQ(file.get_all(entries, "v1")->size(), 1u);
    EXPECT_EQ(reko::history_entry_reader(file, entries, "v1"), (HistoryEntryRecord{true, 1001, "new"}));
    const auto clears = *reko::child_map(file, owner_history, "clears");
    EXPECT_EQ(*file.keys(clears), std::vector<std::string>{"compacted-clear:500"});
    EXPECT_EQ(reko::max_decimal_value(file, clears, "compacted-clear:500"), 500u);
    EXPECT_TRUE(reko::legacy_migration_marked(file));
}

// The record text is written without a JSON writer where it can be; it must be the very text the
// action writes, whatever the mutation id holds.
TEST(HistorySnapshot, RecordsAreWrittenAsTheActionWritesThem) {
    // A 64-character owner makes the mutation ids long, like those the actions build.
    const std::string owner = "user:" + std::string(64, 'a');
    // Records cover quotes, backslashes, control characters, non-ASCII bytes, an empty mutation
    // id, and times from 0 up to UINT64_MAX.
    const HistoryEntryRecord records[] = {
        {true, 1'700'000'000'000, owner + ":watch:vid:1700000000000"},
        {false, 5, owner + ":remove:vid:5"},
        {true, 7, owner + ":device-sync:vid:7"},
        {true, 7, owner + ":device-sync:vid:8"},
        {true, 0, "legacy:abc"},
        {true, 1, "quote \" and backslash \\"},
        {true, 2, "line\nbreak and \x01"},
        {true, 3, "\xc3\xa9t\xc3\xa9"},
        {true, 4, ""},
        {true, UINT64_MAX, "owner \"quoted\":watch:vid:18446744073709551615"},
    };
    reko::HistoryRecords table;
    for (const HistoryEntryRecord& record : records) {
        SCOPED_TRACE(record.mutation_id);
        // put replaces the record under vid each time, so each iteration checks one record alone.
        table.put("vid", record);
        std::string written;
        // The table's own writer must give the same bytes as encode_history_entry_record, and both
        // must read back to the record.
        table.append_record_json("vid", written);
        EXPECT_EQ(written, reko::encode_history_entry_record(record));
        EXPECT_EQ(table.record("vid"), record);
        EXPECT_EQ(reko::decode_history_entry_record(written), record);
    }
}

// A history written within a size limit it does not fit: the oldest go, what nothing shows before
// what the page shows, until it fits with room to spare; each leaves a fingerprint behind, which
// the file keeps.
TEST(HistorySnapshot, AHistoryOverItsLimitLetsTheOldestGoFirst) {
    constexpr size_t k_watches = 3000;
    HistoryState state;
    std::mt19937_64 rng(7);
    // 3000 watches, w00000 to w02999, at times 10,000 to 12,999; the mutation ids come from a
    // generator seeded with 7, so the sizes are the same on every run.
    for (size_t i = 0; i < k_watches; ++i)
        state.apply(watch(fmt::format("w{:05}", i), 10'000 + i, true, fmt::format("user:{:016x}:watch", rng())));
    // removed is a removal and cleared sits below the clear at 600, so neither is shown.
    state.apply(watch("removed", 90'000, false));
    state.apply(watch("cleared", 500));
    state.apply(OwnerHistoryAction::Clear{600, "clear"});
    const size_t whole = reko::write_history(state)->size();
    // The limit is half the size of the unlimited file, so the history cannot fit without letting
    // records go.
    const size_t limit = whole / 2;

    std::vector<std::string> let_go;
    auto written = reko::write_history_within(state, limit, let_go);
    ASSERT_TRUE(written) << written.error();
    // Room to spare means at most seven eighths of the limit; for a limit of 80,000 bytes that is
    // 70,000.
    EXPECT_LE(written->size(), limit - limit / 8) << "room to spare";
    ASSERT_GT(let_go.size(), 2u);
    EXPECT_EQ(let_go[0], "cleared") << "what nothing shows goes first";
    EXPECT_EQ(let_go[1], "removed");
    for (size_t i = 2; i < let_go.size(); ++i) EXPECT_EQ(let_go[i], fmt::format("w{:05}", i - 2)) << "oldest first";

    const HistoryState reread = read(*written);
    // let_go lists the two hidden ids before any watches, so the kept watches are 3000 minus the
    // rest.
    const size_t kept = k_watches - (let_go.size() - 2);
    EXPECT_EQ(reread.newest_ids().size(), kept);
    EXPECT_EQ(reread.newest_ids().front(), fmt::format("w{:05}", k_watches - 1)) << "never a new one";
    // Ids that were let go are gone from records, but knows still finds them through what the file
    // keeps, while an id never written stays unknown.
    for (const std::string& id : let_go) {
        EXPECT_FALSE(reread.records.find(id)) << id;
        EXPECT_TRUE(reread.knows(id)) << id << " is remembered";
    }
    EXPECT_FALSE(reread.knows("never-seen"));
    EXPECT_EQ(reread.latest_clear, 600u);

    std::vector<std::string> none;
    // The same state and limit are written again, and the test expects this call to let nothing
    // go.
    auto again = reko::write_history_within(state, limit, none);
    ASSERT_TRUE(again);
    EXPECT_TRUE(none.empty()) << "once it fits, the next write lets nothing go";
}

}  // namespace
