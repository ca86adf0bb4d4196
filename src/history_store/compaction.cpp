/*
 * Rebuilds the history document from the records that win. winning_records reads each entry key's
 * record and sorts them newest first; compacted_history then replays them into an empty document
 * as SetEntry actions, adds one Clear carrying the latest clear time, and adds the migration
 * marker when the old document had one. All of these are applied through the same
 * OwnerHistoryAction path the window uses, and the document is committed once at the end.
 */
#include "history_store/compaction.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "history_store/owner_history_action.h"
#include "history_store/readers.h"

namespace reko {

namespace {

struct KeptRecord {
    std::string video_id;
    HistoryEntryRecord record;
};

std::vector<KeptRecord> winning_records(const mavo::doc::Document& doc, mavo::doc::ObjId owner_history) {
    std::vector<KeptRecord> out;
    auto entries = child_map(doc, owner_history, "entries");
    if (!entries) return out;
    auto keys = doc.keys(*entries);
    if (!keys) return out;
    out.reserve(keys->size());
    for (std::string& key : *keys) {
        auto record = history_entry_reader(doc, *entries, key);
        // A key whose record cannot be read is left out of the compacted document.
        if (record) out.push_back(KeptRecord{std::move(key), std::move(*record)});
    }
    // Newest first, so that the compacted document lists the history in the order it is shown.
    std::sort(out.begin(), out.end(), [](const KeptRecord& a, const KeptRecord& b) {
        // The order is by watched time descending, and by video id ascending on ties. For example,
        // times 9 and 5 put 9 first; two entries at 7 named "a" and "b" put "a" first.
        return std::tie(b.record.watched_at_ms, a.video_id) < std::tie(a.record.watched_at_ms, b.video_id);
    });
    return out;
}

}  // namespace

mavo::Result<std::optional<mavo::doc::Document>> compacted_history(const mavo::doc::Document& doc) {
    auto owner_history = child_map(doc, mavo::doc::ROOT, "owner_history");
    // A missing "owner_history" map is not an error; it gives an empty result, meaning there is
    // nothing to compact.
    if (!owner_history) return std::optional<mavo::doc::Document>();
    const bool migrated = legacy_migration_marked(doc);
    const uint64_t cleared = latest_clear(doc, child_map(doc, *owner_history, "clears"));
    std::vector<KeptRecord> kept = winning_records(doc, *owner_history);

    mavo::doc::Document out;
    auto apply = [&](const OwnerHistoryAction& action) -> mavo::Status {
        auto applied = action.apply_to_document(out);
        if (!applied) return mavo::err(applied.error().debug());
        return mavo::Ok{};
    };
    for (KeptRecord& kept_record : kept) {
        HistoryEntryRecord& record = kept_record.record;
        // Both strings are moved out of `kept`, which is safe because each kept record is applied
        // only once.
        if (auto st = apply(OwnerHistoryAction::SetEntry{std::move(kept_record.video_id), record.watched_at_ms,
                                                         record.present, std::move(record.mutation_id)});
            !st)
            return mavo::err(st.error());
    }
    // A `cleared` of 0 writes no Clear, so the new document holds no clear at all.
    if (cleared != 0) {
        // The mutation id is made from the clear time, so cleared 42 gives "compacted-clear:42".
        if (auto st = apply(OwnerHistoryAction::Clear{cleared, fmt::format("compacted-clear:{}", cleared)}); !st)
            return mavo::err(st.error());
    }
    if (migrated) {
        if (auto st = apply(OwnerHistoryAction::LegacyMigrationComplete{}); !st) return mavo::err(st.error());
    }
    // The commit comes only after every action has applied; any failure before it returns the
    // error and discards `out`.
    out.commit();
    return std::optional<mavo::doc::Document>(std::move(out));
}

}  // namespace reko
