#pragma once
// What the history shows, kept up to date key by key as changes come in: a change costs the keys
// it writes, not a read of the whole history, however long it has grown.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/doc/document.h"

namespace reko {

struct WatchedVideo {
    std::string video_id;
    uint64_t watched_at_ms = 0;
    bool operator==(const WatchedVideo&) const = default;
};

class HistoryIndex {
public:
    // Reads the whole document: at opening and when it was replaced.
    void rebuild(const mavo::doc::Document& doc);
    // Takes in the changes the document learned from `first_change` on (a change count taken
    // before they came).
    void take_changes(const mavo::doc::Document& doc, size_t first_change);

    // False while the document has no "owner_history" map with an "entries" map in it.
    bool has_entries() const { return entries_.has_value(); }
    // Visible entries, newest first, equal times by video id.
    std::vector<WatchedVideo> newest(size_t limit) const;
    // The ids of every visible entry, newest first.
    std::vector<std::string> newest_ids() const;
    size_t visible_count() const { return visible_.size(); }
    // Whether the history has a record of the video: shown, removed or hidden by a clear.
    bool records(std::string_view video_id) const { return winners_.find(video_id) != winners_.end(); }
    // When the video is shown, its watched time.
    std::optional<uint64_t> shown_at(std::string_view video_id) const;

    // What changed since the last call, for a reader that keeps its own copy of the list: the
    // entries read again, each once, with when each was shown at that last call (so the reader
    // finds it in its copy without a walk), or `all` when the whole list may have changed
    // (rebuilt, cleared).
    struct Changes {
        bool all = false;
        std::vector<std::string> keys;
        std::vector<std::optional<uint64_t>> was_shown_at;
    };
    Changes take_changes_since_last_read();

private:
    using Shown = std::pair<uint64_t, std::string>;
    struct NewestFirst {
        bool operator()(const Shown& a, const Shown& b) const {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        }
    };
    struct Winner {
        uint64_t watched_at_ms = 0;
        bool present = false;
    };

    void read_entry(const mavo::doc::Document& doc, const std::string& key);
    void raise_clear(uint64_t cleared);
    bool shown(const Winner& winner) const { return winner.present && winner.watched_at_ms > latest_clear_; }

    std::optional<mavo::doc::ObjId> owner_history_;
    std::optional<mavo::doc::ObjId> entries_;
    std::optional<mavo::doc::ObjId> clears_;
    uint64_t latest_clear_ = 0;
    // Looked up by any text without making a string of it.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, Winner, TextHash, std::equal_to<>> winners_;
    std::set<Shown, NewestFirst> visible_;
    Changes unread_{true, {}, {}};
    std::unordered_set<std::string, TextHash, std::equal_to<>> unread_at_;
};

// Brings a reader's copy of the visible list (ids newest first, equal times by id, then ids the
// history does not show, kept last in their order) up to date with `changes` (not `all`). Each
// changed id is found where the last read put it or where the window moved it (the front), and
// goes where it is shown now: the cost is the changes', times the log of the list's length, plus
// one move of the list. True when the list changed.
bool take_history_changes(std::vector<std::string>& shown, const HistoryIndex& index,
                          const HistoryIndex::Changes& changes);

}  // namespace reko
