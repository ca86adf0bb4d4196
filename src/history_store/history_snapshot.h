#pragma once
// The history file read into plain values and written back from them, without ever building the
// document in memory: a document of a long history would cost many times what the values do.
//
// Reading follows what a reader of the loaded document sees: the values a later write overwrote
// are gone, concurrent records of one video go to the later watch, a clear stands for every
// earlier one. Writing makes one change holding the record that won for every video, one clear
// standing for all, the migration marker and the fingerprints of what was let go: the form the
// file has always had once compacted, which every earlier version reads.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "history_store/history_records.h"
#include "platform/base/result.h"
#include "platform/doc/document.h"

namespace reko {

// The "owner_history" key under which the fingerprints of the videos let go are kept.
inline constexpr std::string_view k_dropped_watches_key = "dropped_watches_v1";

// The refusals are those of a document load.
mavo::Result<HistoryState> read_history(std::string_view bytes, const mavo::doc::LoadLimits& limits);

mavo::Result<std::string> write_history(const HistoryState& state);

// Writes the history within `limit` bytes. When all of it does not fit, the oldest records go
// first, those nothing shows (removed, cleared) before those the History page shows, until it
// fits with an eighth of the limit to spare; each goes from `state` to its dropped watches, and its
// id is added to `let_go`. Fails only when not even an empty history fits.
mavo::Result<std::string> write_history_within(HistoryState& state, size_t limit, std::vector<std::string>& let_go);

}  // namespace reko
