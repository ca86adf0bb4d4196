#include "history_store/history_index.h"

#include <algorithm>
#include <utility>

#include "history_store/readers.h"

namespace reko {

using mavo::doc::Document;
using mavo::doc::ObjId;

namespace {
constexpr size_t k_changes_kept = 256;
}  // namespace

void HistoryIndex::rebuild(const Document& doc) {
    unread_ = Changes{true, {}};
    winners_.clear();
    visible_.clear();
    latest_clear_ = 0;
    owner_history_ = child_map(doc, mavo::doc::ROOT, "owner_history");
    entries_ = owner_history_ ? child_map(doc, *owner_history_, "entries") : std::nullopt;
    clears_ = owner_history_ ? child_map(doc, *owner_history_, "clears") : std::nullopt;
    latest_clear_ = latest_clear(doc, clears_);
    if (!entries_) return;
    auto keys = doc.keys(*entries_);
    if (!keys) return;
    winners_.reserve(keys->size());
    for (const std::string& key : *keys) read_entry(doc, key);
}

void HistoryIndex::take_changes(const Document& doc, size_t first_change) {
    const auto written = doc.keys_written_since(first_change);
    std::set<std::string_view> entry_keys;
    for (const auto& [obj, key] : written) {
        // A map made or replaced where the history lives: its ids are new, so read it all again.
        const bool history_map = (obj == mavo::doc::ROOT && key == "owner_history") ||
                                 (owner_history_ && obj == *owner_history_ && (key == "entries" || key == "clears"));
        if (history_map) return rebuild(doc);
        if (entries_ && obj == *entries_) entry_keys.insert(key);
        if (clears_ && obj == *clears_) raise_clear(max_decimal_value(doc, *clears_, key).value_or(0));
    }
    for (std::string_view key : entry_keys) read_entry(doc, std::string(key));
}

void HistoryIndex::read_entry(const Document& doc, const std::string& key) {
    // Past a few hundred keys a reader does better reading the whole list again.
    if (!unread_.all && unread_.keys.size() < k_changes_kept)
        unread_.keys.push_back(key);
    else
        unread_ = Changes{true, {}};
    if (auto old = winners_.find(key); old != winners_.end()) {
        visible_.erase(Shown{old->second.watched_at_ms, key});
        winners_.erase(old);
    }
    const auto record = history_entry_reader(doc, *entries_, key);
    if (!record) return;
    const Winner winner{record->watched_at_ms, record->present};
    winners_.emplace(key, winner);
    if (shown(winner)) visible_.emplace(winner.watched_at_ms, key);
}

// A clear hides everything watched at or before it: the oldest entries, at the end of the set.
void HistoryIndex::raise_clear(uint64_t cleared) {
    if (cleared <= latest_clear_) return;
    latest_clear_ = cleared;
    unread_ = Changes{true, {}};
    while (!visible_.empty() && std::prev(visible_.end())->first <= latest_clear_)
        visible_.erase(std::prev(visible_.end()));
}

std::optional<uint64_t> HistoryIndex::shown_at(std::string_view video_id) const {
    auto found = winners_.find(video_id);
    if (found == winners_.end() || !shown(found->second)) return std::nullopt;
    return found->second.watched_at_ms;
}

HistoryIndex::Changes HistoryIndex::take_changes_since_last_read() { return std::exchange(unread_, Changes{}); }

std::vector<WatchedVideo> HistoryIndex::newest(size_t limit) const {
    std::vector<WatchedVideo> out;
    out.reserve(std::min(limit, visible_.size()));
    for (auto it = visible_.begin(); it != visible_.end() && out.size() < limit; ++it)
        out.push_back(WatchedVideo{it->second, it->first});
    return out;
}

}  // namespace reko
