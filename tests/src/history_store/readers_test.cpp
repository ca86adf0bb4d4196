/*
 * Checks the readers that turn the owner_history part of a document into history records and into
 * the list of visible entries. Helpers build documents by applying OwnerHistoryAction values. One
 * helper merges two separately written documents, so that one entry key holds two concurrent
 * values. The tests then pin down four things: how such conflicts resolve (watch time, then
 * mutation id compared as bytes, then listing order), how a removal or a clear hides entries,
 * which clear values count as decimal times, and that unreadable entry records are skipped without
 * failing the whole read.
 */
#include "history_store/readers.h"

#include <gtest/gtest.h>

namespace {

using mavo::doc::Document;
using mavo::doc::ROOT;
using reko::HistoryEntryRecord;
using reko::OwnerHistoryAction;

// A failed apply stops only this helper, since a gtest fatal assertion returns from the function
// it is in; the printed action shows which step broke.
void apply(Document& doc, const OwnerHistoryAction& action) {
    ASSERT_TRUE(action.apply_to_document(doc)) << action.fmt();
}

// Builds a SetEntry record for one video; passing present as false makes the record a removal,
// which the removal test uses to hide an entry.
OwnerHistoryAction watch(std::string video, uint64_t at, std::string mutation, bool present = true) {
    return OwnerHistoryAction::SetEntry{std::move(video), at, present, std::move(mutation)};
}

// Finds owner_history, then its entries map, recording a non-fatal failure for each one missing;
// ROOT is returned in that case so the caller still gets an object id and its own checks report
// the problem.
mavo::doc::ObjId entries_of(const Document& doc) {
    auto oh = reko::child_map(doc, ROOT, "owner_history");
    EXPECT_TRUE(oh);
    auto entries = oh ? reko::child_map(doc, *oh, "entries") : std::nullopt;
    EXPECT_TRUE(entries);
    return entries.value_or(ROOT);
}

// Two devices write the same key without seeing each other. `first_listed` is arranged to come
// first among the concurrent values (a lower write counter), `second_listed` after it.
Document concurrent(const OwnerHistoryAction& first_listed, const OwnerHistoryAction& second_listed) {
    Document a;
    Document b;
    apply(a, first_listed);
    // Unrelated writes give b's next write a higher counter.
    for (int i = 0; i < 5; ++i) apply(b, watch("other" + std::to_string(i), 1, "x"));
    apply(b, second_listed);
    // Merging b into a leaves the key that both sides wrote with two concurrent values, which the
    // callers check before reading the winner.
    EXPECT_TRUE(a.merge(b));
    return a;
}

TEST(HistoryReaders, ConcurrentRecordsResolveByTimeThenMutationIdThenOrder) {
    struct Case {
        const char* name;
        HistoryEntryRecord first_listed;
        HistoryEntryRecord second_listed;
        HistoryEntryRecord winner;
    };
    // Each case writes "v" on two sides and names the record that must win. Time decides first:
    // 200 beats 100 even though it is listed first. At equal time the greater mutation id wins
    // whichever side lists it, so "dev-b:1" beats "dev-a:9" in both orders. Ids compare byte by
    // byte: the first byte 0xC3 is above 'z' (0x7A). With time and id equal, the later listed
    // value wins, here the removal with present false.
    const Case cases[] = {
        {"later watch wins though listed first", {true, 200, "a"}, {true, 100, "z"}, {true, 200, "a"}},
        {"equal time: greater mutation id listed first",
         {true, 100, "dev-b:1"},
         {true, 100, "dev-a:9"},
         {true, 100, "dev-b:1"}},
        {"equal time: greater mutation id listed last",
         {true, 100, "dev-a:9"},
         {true, 100, "dev-b:1"},
         {true, 100, "dev-b:1"}},
        {"mutation ids compare as bytes", {true, 100, "\xc3\xa9"}, {true, 100, "z"}, {true, 100, "\xc3\xa9"}},
        {"all equal: the later listed wins", {true, 100, "m"}, {false, 100, "m"}, {false, 100, "m"}},
    };
    for (const auto& c : cases) {
        Document doc =
            concurrent(watch("v", c.first_listed.watched_at_ms, c.first_listed.mutation_id, c.first_listed.present),
                       watch("v", c.second_listed.watched_at_ms, c.second_listed.mutation_id, c.second_listed.present));
        // Two values must be present, so the case really tests conflict resolution rather than one
        // write replacing the other.
        ASSERT_EQ(doc.get_all(entries_of(doc), "v")->size(), 2u) << c.name;
        EXPECT_EQ(reko::history_entry_reader(doc, entries_of(doc), "v"), c.winner) << c.name;
    }
}

// The removal at 150 is newer than the watch at 100, so it wins the conflict; the entry must then
// be absent from visible_history while the raw reader still returns the winning record with
// present false.
TEST(HistoryReaders, RemovalHidesAnEntryEvenBesideAnOlderPresentValue) {
    Document doc = concurrent(watch("v", 100, "watch"), watch("v", 150, "remove", false));
    ASSERT_EQ(doc.get_all(entries_of(doc), "v")->size(), 2u);
    const auto visible = reko::visible_history(doc);
    ASSERT_TRUE(visible);
    for (const auto& e : *visible) EXPECT_NE(e.video_id, "v");
    EXPECT_EQ(reko::history_entry_reader(doc, entries_of(doc), "v")->present, false);
}

// A clear at 1000 hides an entry watched at exactly 1000, so the cut is inclusive, while the entry
// at 1001 stays visible with its time.
TEST(HistoryReaders, ClearHidesEntriesUpToItsTime) {
    Document doc;
    apply(doc, watch("at_clear", 1000, "a"));
    apply(doc, watch("after_clear", 1001, "b"));
    apply(doc, OwnerHistoryAction::Clear{1000, "clear"});
    auto visible = reko::visible_history(doc);
    ASSERT_TRUE(visible);
    ASSERT_EQ(visible->size(), 1u);
    EXPECT_EQ((*visible)[0].video_id, "after_clear");
    EXPECT_EQ((*visible)[0].watched_at_ms, 1001u);
}

// Clear values are written straight into a clears map under arbitrary keys, bypassing the Clear
// action, to test parsing alone. The latest must be 45, from "+45": none of the larger-looking
// values may count, whether a fraction, a leading space, a hex prefix, 2^64, or 900 stored as a
// number rather than text.
TEST(HistoryReaders, LatestClearIgnoresValuesThatAreNotDecimal) {
    Document doc;
    apply(doc, watch("v", 50, "m"));
    auto oh = reko::child_map(doc, ROOT, "owner_history");
    auto clears = doc.put_map(*oh, "clears");
    ASSERT_TRUE(clears);
    const std::pair<const char*, mavo::doc::Scalar> values[] = {
        {"ok", std::string("40")},
        {"plus", std::string("+45")},
        {"negative", std::string("-900")},
        {"fraction", std::string("900.5")},
        {"spaced", std::string(" 900")},
        {"hex", std::string("0x900")},
        {"overflow", std::string("18446744073709551616")},
        {"empty", std::string()},
        {"number not text", uint64_t(900)},
        {"bool", true},
    };
    for (const auto& [key, value] : values) ASSERT_TRUE(doc.put(*clears, key, value));
    EXPECT_EQ(reko::latest_clear(doc, *clears), 45u);
    // The entry watched at 50 comes after the clear at 45, so it stays visible.
    EXPECT_EQ(reko::visible_history(doc)->size(), 1u);
    // The largest u64 still parses; the overflow case above is one more than it.
    EXPECT_EQ(reko::parse_decimal_u64("18446744073709551615"), UINT64_MAX);
}

// Both devices write a clear under the same key, so after merging each way the key holds 700 and
// 900 concurrently; latest_clear must take the greater of the concurrent values.
TEST(HistoryReaders, LatestClearTakesTheGreatestConcurrentValue) {
    Document a;
    Document b;
    apply(a, OwnerHistoryAction::Clear{700, "same-id"});
    apply(b, OwnerHistoryAction::Clear{900, "same-id"});
    ASSERT_TRUE(b.merge(a));
    ASSERT_TRUE(a.merge(b));
    auto clears = reko::child_map(a, *reko::child_map(a, ROOT, "owner_history"), "clears");
    EXPECT_EQ(reko::latest_clear(a, clears), 900u);
}

// With no owner_history map the result is nullopt; a Clear creates owner_history without an
// entries map, and that still gives nullopt rather than an empty list.
TEST(HistoryReaders, NoHistoryWithoutTheMaps) {
    Document doc;
    EXPECT_EQ(reko::visible_history(doc), std::nullopt);
    apply(doc, OwnerHistoryAction::Clear{1, "c"});
    EXPECT_EQ(reko::visible_history(doc), std::nullopt) << "an owner_history map without entries";
}

// Each malformed record is written under its own key and must read as nullopt. The cases are a
// missing mutation_id, a time that is fractional, negative or text, a repeated key, text that is
// not JSON, and a non-text scalar.
TEST(HistoryReaders, UnreadableRecordsAreSkipped) {
    Document doc;
    apply(doc, watch("v", 100, "m"));
    const mavo::doc::ObjId entries = entries_of(doc);
    const std::pair<const char*, mavo::doc::Scalar> values[] = {
        {"missing key", std::string(R"({"present":true,"watched_at_ms":5})")},
        {"fraction", std::string(R"({"present":true,"watched_at_ms":5.5,"mutation_id":"m"})")},
        {"negative", std::string(R"({"present":true,"watched_at_ms":-5,"mutation_id":"m"})")},
        {"text time", std::string(R"({"present":true,"watched_at_ms":"5","mutation_id":"m"})")},
        {"repeated key", std::string(R"({"present":true,"present":false,"watched_at_ms":5,"mutation_id":"m"})")},
        {"not json", std::string("present")},
        {"not text", int64_t(5)},
    };
    for (const auto& [key, value] : values) {
        ASSERT_TRUE(doc.put(entries, key, value));
        EXPECT_EQ(reko::history_entry_reader(doc, entries, key), std::nullopt) << key;
    }
    // Unknown fields and a different key order do not make a record unreadable; it reads as its
    // three known fields.
    ASSERT_TRUE(
        doc.put(entries, "extra", std::string(R"({"mutation_id":"m","later":[1],"watched_at_ms":5,"present":true})")));
    EXPECT_EQ(reko::history_entry_reader(doc, entries, "extra"), (HistoryEntryRecord{true, 5, "m"}));
    // "v" and "extra" are the two visible entries; the skipped records do not fail the listing.
    EXPECT_EQ(reko::visible_history(doc)->size(), 2u);
}

}  // namespace
