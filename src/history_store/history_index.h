#pragma once
// What the window shows of the history, kept up to date action by action and by what the
// history's writer tells: a change costs the videos it touches, not a read of the whole history,
// however long it has grown.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "history_store/history_records.h"
#include "history_store/owner_history_action.h"

namespace reko {

struct WatchedVideo {
    std::string video_id;
    uint64_t watched_at_ms = 0;
    bool operator==(const WatchedVideo&) const = default;
};

class HistoryIndex {
public:
    HistoryIndex() = default;
    // A whole history: what changed since the last read is all of it.
    explicit HistoryIndex(HistoryState state);

    // What the window applies, as the history document takes it.
    void apply(const OwnerHistoryAction& action);
    // What the history's writer found: a video's record as the file has it now, or nothing when
    // the history let the video go.
    void take_record(std::string_view video_id, const std::optional<HistoryEntryRecord>& record);
    void take_dropped(std::span<const uint64_t> fingerprints);
    void raise_clear(uint64_t cleared);

    // False until the history has an entries map: the window keeps its own list until then.
    bool has_entries() const { return state_.has_entries; }
    bool legacy_migrated() const { return state_.legacy_migrated; }
    // Visible entries, newest first, equal times by video id.
    std::vector<WatchedVideo> newest(size_t limit) const;
    // The ids of every visible entry, newest first.
    std::vector<std::string> newest_ids() const { return state_.newest_ids(); }
    size_t visible_count() const { return visible_; }
    // Whether the history knows the video: shown, removed, hidden by a clear, or let go.
    bool records(std::string_view video_id) const { return state_.knows(video_id); }
    // When the video is shown, its watched time.
    std::optional<uint64_t> shown_at(std::string_view video_id) const { return state_.shown_at(video_id); }
    // How many videos the history let go to keep its file within its size limit.
    size_t let_go() const { return state_.dropped.size(); }
    const HistoryState& state() const { return state_; }

    // What changed since the last call, for a reader that keeps its own copy of the list: the
    // entries read again, each once, with when each was shown at that last call (so the reader
    // finds it in its copy without a walk), or `all` when the whole list may have changed
    // (replaced, cleared, or too much at once).
    struct Changes {
        bool all = false;
        std::vector<std::string> keys;
        std::vector<std::optional<uint64_t>> was_shown_at;
    };
    Changes take_changes_since_last_read();

private:
    // Before the video's record changes.
    void note(std::string_view video_id);
    void counted(const std::optional<HistoryRecords::Entry>& before, std::string_view video_id);
    void note_all();

    HistoryState state_;
    size_t visible_ = 0;
    Changes unread_{true, {}, {}};
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, TextHash, std::equal_to<>> unread_at_;
};

// When a video is shown, its watched time.
using ShownAt = std::function<std::optional<uint64_t>(std::string_view)>;

// Brings a reader's copy of the visible list (ids newest first, equal times by id, then ids the
// history does not show, kept last in their order) up to date with `changes` (not `all`). Each
// changed id is found where the last read put it and goes where it is shown now: the cost is the
// changes' lookups times the log of the list's length, and one move of the part of the list
// after the first place that changes. True when the list changed.
bool take_history_changes(std::vector<std::string>& shown, const HistoryIndex::Changes& changes,
                          const ShownAt& shown_at);
bool take_history_changes(std::vector<std::string>& shown, const HistoryIndex& index,
                          const HistoryIndex::Changes& changes);

}  // namespace reko
