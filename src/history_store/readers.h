#pragma once
// Reading the history out of a document. Concurrent values of one key come from different
// devices, so every reader looks at all of them, not just the document's winner.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history_store/owner_history_action.h"
#include "library/doc_values.h"
#include "platform/doc/document.h"

namespace reko {

// Only a boolean scalar is a boolean.
std::optional<bool> bool_value(const mavo::doc::Value& value);

// An unsigned decimal number as Rust-style parsing accepts it: an optional "+", then digits only.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);

// Over every concurrent value of `key`, the greatest text that is an unsigned decimal number.
std::optional<uint64_t> max_decimal_value(const mavo::doc::Document& doc, mavo::doc::ObjId map, std::string_view key);

// The winning record of an entry key: the greatest by watched time, then by mutation id (bytes);
// between equals, the value the document lists later.
std::optional<HistoryEntryRecord> history_entry_reader(const mavo::doc::Document& doc, mavo::doc::ObjId entries,
                                                       std::string_view key);

// The child map of `key`, when that key holds one.
inline std::optional<mavo::doc::ObjId> child_map(const mavo::doc::Document& doc, mavo::doc::ObjId parent,
                                                 std::string_view key) {
    return map_at(doc, parent, key);
}

// The latest clear time of a "clears" map (0 without one).
uint64_t latest_clear(const mavo::doc::Document& doc, std::optional<mavo::doc::ObjId> clears);

struct VisibleEntry {
    std::string video_id;
    uint64_t watched_at_ms = 0;
    std::string mutation_id;
};

// Entries present and watched after the latest clear, in key order. Nothing when the document
// has no "owner_history" map or no "entries" map in it.
std::optional<std::vector<VisibleEntry>> visible_history(const mavo::doc::Document& doc);

// Whether "owner_history" holds the boolean true under "legacy_shared_migration_v1".
bool legacy_migration_marked(const mavo::doc::Document& doc);

// Whether the document holds an entry for the video, visible or not.
bool history_records(const mavo::doc::Document& doc, std::string_view video_id);

}  // namespace reko
