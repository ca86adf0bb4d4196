/*
 * Moves one owner's watch history from the legacy place in the shared document into the
 * owner-local history by replaying it through the caller's apply function. The entries go first,
 * and the completion marker follows them.
 */
#include "history_store/legacy_history.h"

#include <fmt/format.h>

#include "history_store/readers.h"
#include "library/doc_values.h"
#include "platform/base/log.h"

namespace reko {

using mavo::doc::Document;
using mavo::doc::ObjId;

std::optional<std::vector<LegacyHistoryEntry>> legacy_history_entries(const Document& shared,
                                                                      std::string_view owner_id) {
    std::optional<ObjId> owner;
    if (auto root = map_at(shared, mavo::doc::ROOT, k_library_root_key)) {
        if (auto legacy = map_at(shared, *root, "private_history")) owner = map_at(shared, *legacy, owner_id);
    }
    // A missing root, "private_history" or owner map means there is nothing to migrate. An owner
    // map without an "entries" map gives an empty list instead.
    if (!owner) return std::nullopt;

    const uint64_t cleared = latest_clear(shared, map_at(shared, *owner, "clears"));
    std::vector<LegacyHistoryEntry> out;
    auto entries = map_at(shared, *owner, "entries");
    if (!entries) return out;
    auto keys = shared.keys(*entries);
    if (!keys) return out;
    for (std::string& key : *keys) {
        auto record = history_entry_reader(shared, *entries, key);
        // Records with present false are kept, so removals carry over. With a legacy clear at 500,
        // an entry watched at 500 is dropped and one watched at 501 is kept.
        if (record && record->watched_at_ms > cleared) out.push_back({std::move(key), std::move(*record)});
    }
    return out;
}

LegacyMigration migrate_legacy_history(const Document& shared, std::string_view owner_id,
                                       const std::function<bool(const OwnerHistoryAction&)>& apply) {
    auto entries = legacy_history_entries(shared, owner_id);
    if (!entries) return LegacyMigration::NothingToMigrate;
    for (const LegacyHistoryEntry& e : *entries) {
        OwnerHistoryAction set = OwnerHistoryAction::SetEntry{e.video_id, e.record.watched_at_ms, e.record.present,
                                                              fmt::format("legacy:{}", e.record.mutation_id)};
        if (!apply(set)) return LegacyMigration::Retry;
    }
    mavo::log::warn(
        "reko::app",
        "migrated legacy shared Reko history locally; existing shared replicas and exports cannot be recalled");
    // The marker is applied only after every entry went through, so a Retry never leaves the
    // migration marked done with entries missing.
    if (!apply(OwnerHistoryAction::LegacyMigrationComplete{})) return LegacyMigration::Retry;
    return LegacyMigration::Completed;
}

}  // namespace reko
