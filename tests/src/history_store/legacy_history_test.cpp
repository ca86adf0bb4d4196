/*
 * Tests migrate_legacy_history, which reads one owner's old shared history under
 * reko/private_history/<owner> (its entries and clears maps) and replays it as OwnerHistoryAction
 * values through a caller-supplied apply function. Helpers lay out the legacy maps in a Document.
 * Recorder stands in for the apply function: it keeps each action it accepts and refuses one
 * chosen call. The tests cover which entries survive the latest clear, the completion marker
 * applied last, the single log message, the cases that migrate nothing, and how a refused call
 * yields Retry so that a later run repeats the work.
 */
#include <vector>

#include <gtest/gtest.h>

#include "history_store/legacy_history.h"
#include "platform/base/log.h"
#include "tests/support/doc_paths.h"

namespace reko {
namespace {

using mavo::doc::Document;
using Entry = OwnerHistoryAction::SetEntry;

// Stores the entry in its legacy encoded form, keyed by video id under the owner's entries map;
// the tests expect the migration to hand the mutation back with a legacy: prefix.
void legacy_entry(Document& doc, std::string_view owner, std::string_view video, uint64_t at, bool present,
                  std::string mutation) {
    test::put_at(doc, {"reko", "private_history", owner, "entries", video},
                 encode_history_entry_record(HistoryEntryRecord{present, at, std::move(mutation)}));
}

// Legacy clears are keyed by clear id and hold their time as text, so a value that does not parse
// as a number can also be planted.
void legacy_clear(Document& doc, std::string_view owner, std::string_view clear_id, std::string at) {
    test::put_at(doc, {"reko", "private_history", owner, "clears", clear_id}, std::move(at));
}

// Records what the migration hands to the owner-local history; fails the call numbered `fail_at`.
struct Recorder {
    std::vector<OwnerHistoryAction> applied;
    // Zero-based index of the call to refuse. The default -1 never equals a size, so every call
    // succeeds; with 1 the first action is kept and the second is refused.
    int fail_at = -1;
    std::function<bool(const OwnerHistoryAction&)> fn() {
        return [this](const OwnerHistoryAction& a) {
            // A refused action is not recorded, so applied holds only what the migration managed
            // to write.
            if (static_cast<int>(applied.size()) == fail_at) return false;
            applied.push_back(a);
            return true;
        };
    }
};

TEST(LegacyHistoryMigration, MovesEntriesAfterTheLatestClearThenMarksItselfDone) {
    Document doc;
    legacy_clear(doc, "me", "c1", "100");
    legacy_clear(doc, "me", "c2", "250");
    // Not a number, so it takes no part in picking the latest clear; 250 from c2 stays the
    // cut-off.
    legacy_clear(doc, "me", "c3", "not a number");
    // Written exactly at the cut-off of 250, so it counts as cleared and is not moved; only 251
    // and 300 pass.
    legacy_entry(doc, "me", "a-old", 250, true, "m0");
    legacy_entry(doc, "me", "b-new", 251, true, "m1");
    // A removal (present false) that comes after the clear is still carried over.
    legacy_entry(doc, "me", "c-removed", 300, false, "m2");
    // Belongs to another owner and must not appear among the applied actions.
    legacy_entry(doc, "other", "d-theirs", 999, true, "m3");

    Recorder rec;
    mavo::log::Capture logs;
    EXPECT_EQ(migrate_legacy_history(doc, "me", rec.fn()), LegacyMigration::Completed);
    const std::vector<OwnerHistoryAction> want = {
        Entry{"b-new", 251, true, "legacy:m1"},
        Entry{"c-removed", 300, false, "legacy:m2"},
        OwnerHistoryAction::LegacyMigrationComplete{},
    };
    EXPECT_EQ(rec.applied, want);
    ASSERT_EQ(logs.events().size(), 1u);
    EXPECT_EQ(logs.events()[0].message,
              "migrated legacy shared Reko history locally; existing shared replicas and exports cannot be recalled");
    EXPECT_EQ(logs.events()[0].target, "reko::app");
    EXPECT_TRUE(test::map_path(doc, {"reko", "private_history", "me", "entries"}).has_value()) << "legacy data stays";
}

TEST(LegacyHistoryMigration, EntriesAllClearedStillCompleteTheMigration) {
    Document doc;
    legacy_clear(doc, "me", "c", "500");
    // Same time as the clear, so no entry survives, yet the marker is still applied and the run
    // reports Completed.
    legacy_entry(doc, "me", "a", 500, true, "m");
    Recorder rec;
    EXPECT_EQ(migrate_legacy_history(doc, "me", rec.fn()), LegacyMigration::Completed);
    EXPECT_EQ(rec.applied, std::vector<OwnerHistoryAction>{OwnerHistoryAction::LegacyMigrationComplete{}});
}

TEST(LegacyHistoryMigration, WithoutTheOwnersMapsNothingHappens) {
    struct Case {
        const char* name;
        std::vector<std::string_view> path;
        mavo::doc::Scalar value;
    };
    const Case cases[] = {
        {"empty document", {"unrelated"}, true},
        {"no private history", {"reko", "likes", "v"}, true},
        {"private history of another owner", {"reko", "private_history", "other", "x"}, true},
        {"owner entry is not a map", {"reko", "private_history", "me"}, std::string("text")},
    };
    for (const Case& c : cases) {
        Document doc;
        test::put_at(doc, c.path, c.value);
        Recorder rec;
        mavo::log::Capture logs;
        EXPECT_EQ(migrate_legacy_history(doc, "me", rec.fn()), LegacyMigration::NothingToMigrate) << c.name;
        EXPECT_TRUE(rec.applied.empty()) << c.name;
        EXPECT_TRUE(logs.events().empty()) << c.name;
    }
}

TEST(LegacyHistoryMigration, AFailedApplyStopsWithoutMarkingAndTheRunRepeats) {
    Document doc;
    legacy_entry(doc, "me", "a", 1, true, "m1");
    legacy_entry(doc, "me", "b", 2, true, "m2");
    legacy_entry(doc, "me", "c", 3, true, "m3");

    Recorder failing;
    // Refuses the second call: a is written, b is refused, and the run stops before c and before
    // the marker, logging nothing.
    failing.fail_at = 1;
    mavo::log::Capture logs;
    EXPECT_EQ(migrate_legacy_history(doc, "me", failing.fn()), LegacyMigration::Retry);
    EXPECT_EQ(failing.applied, (std::vector<OwnerHistoryAction>{Entry{"a", 1, true, "legacy:m1"}}));
    EXPECT_TRUE(logs.events().empty());

    Recorder marker_fails;
    // Index 3 is the fourth call, the marker after the three entries, so all the data is written
    // but the run still reports Retry.
    marker_fails.fail_at = 3;
    EXPECT_EQ(migrate_legacy_history(doc, "me", marker_fails.fn()), LegacyMigration::Retry);

    Recorder next_frame;
    // Entries that were already applied are not skipped; the run starts again from the first
    // entry.
    EXPECT_EQ(migrate_legacy_history(doc, "me", next_frame.fn()), LegacyMigration::Completed);
    EXPECT_EQ(next_frame.applied.size(), 4u) << "every entry is written again, then the marker";
}

}  // namespace
}  // namespace reko
