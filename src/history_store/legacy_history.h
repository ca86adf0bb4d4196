#pragma once
// An older layout kept each owner's watch history inside the shared library document
// ("reko" / "private_history" / owner id). It is moved once into the owner-local history store
// and then left where it is: shared replicas and exports cannot be recalled anyway.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history_store/owner_history_action.h"
#include "platform/doc/document.h"

namespace reko {

struct LegacyHistoryEntry {
    std::string video_id;
    HistoryEntryRecord record;
};

// The owner's legacy entries watched after the owner's latest legacy clear, removals included,
// in the document's key order; none when the owner has no legacy history maps.
std::optional<std::vector<LegacyHistoryEntry>> legacy_history_entries(const mavo::doc::Document& shared,
                                                                      std::string_view owner_id);

enum class LegacyMigration {
    NothingToMigrate,  // no legacy history for the owner; look again next frame
    Retry,             // an entry or the completion marker was not applied; the whole run repeats
    Completed,         // every entry moved and the marker set
};

// Moves the owner's legacy entries through `apply` (the owner-local history's action path),
// then marks the migration done with LegacyMigrationComplete.
LegacyMigration migrate_legacy_history(const mavo::doc::Document& shared, std::string_view owner_id,
                                       const std::function<bool(const OwnerHistoryAction&)>& apply);

}  // namespace reko
