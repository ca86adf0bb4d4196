#include "history_store/history_index.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "history_store/readers.h"

namespace reko {

using mavo::doc::Document;
using mavo::doc::ObjId;

namespace {
constexpr size_t k_changes_kept = 4096;
}  // namespace

void HistoryIndex::rebuild(const Document& doc) {
    unread_ = Changes{true, {}, {}};
    unread_at_.clear();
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
    // Past a few thousand keys a reader does better reading the whole list again.
    if (unread_.all || unread_at_.contains(key)) {
    } else if (unread_.keys.size() < k_changes_kept) {
        unread_at_.insert(key);
        unread_.keys.push_back(key);
        unread_.was_shown_at.push_back(shown_at(key));
    } else {
        unread_ = Changes{true, {}, {}};
        unread_at_.clear();
    }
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
    unread_ = Changes{true, {}, {}};
    unread_at_.clear();
    while (!visible_.empty() && std::prev(visible_.end())->first <= latest_clear_)
        visible_.erase(std::prev(visible_.end()));
}

std::optional<uint64_t> HistoryIndex::shown_at(std::string_view video_id) const {
    auto found = winners_.find(video_id);
    if (found == winners_.end() || !shown(found->second)) return std::nullopt;
    return found->second.watched_at_ms;
}

HistoryIndex::Changes HistoryIndex::take_changes_since_last_read() {
    unread_at_.clear();
    return std::exchange(unread_, Changes{});
}

std::vector<WatchedVideo> HistoryIndex::newest(size_t limit) const {
    std::vector<WatchedVideo> out;
    out.reserve(std::min(limit, visible_.size()));
    for (auto it = visible_.begin(); it != visible_.end() && out.size() < limit; ++it)
        out.push_back(WatchedVideo{it->second, it->first});
    return out;
}

std::vector<std::string> HistoryIndex::newest_ids() const {
    std::vector<std::string> out;
    out.reserve(visible_.size());
    for (const Shown& entry : visible_) out.push_back(entry.second);
    return out;
}

namespace {

using ShownAt = std::optional<uint64_t>;

// Newest first, equal times by id; what the history does not show after everything it shows.
bool shown_before(std::string_view a, ShownAt a_at, std::string_view b, ShownAt b_at) {
    if (!a_at || !b_at) return a_at.has_value() && !b_at.has_value();
    return *a_at != *b_at ? *a_at > *b_at : a < b;
}

}  // namespace

bool take_history_changes(std::vector<std::string>& shown, const HistoryIndex& index,
                          const HistoryIndex::Changes& changes) {
    std::unordered_map<std::string_view, ShownAt> was;
    was.reserve(changes.keys.size());
    for (size_t i = 0; i < changes.keys.size(); ++i) was.emplace(changes.keys[i], changes.was_shown_at[i]);
    const auto was_at = [&](const std::string& id) {
        const auto found = was.find(id);
        return found != was.end() ? found->second : index.shown_at(id);
    };

    // Where the changed ids are now. What the window recorded itself is at the front, before the
    // list the last read left; the rest of the list is in that read's order.
    std::vector<std::pair<size_t, std::string_view>> gone;
    std::unordered_map<std::string_view, size_t> placed;
    size_t front = 0;
    for (; front < shown.size(); ++front) {
        const auto changed_id = was.find(shown[front]);
        if (changed_id == was.end()) break;
        if (placed.emplace(changed_id->first, front).second) gone.emplace_back(front, changed_id->first);
    }
    const auto rest = shown.begin() + std::ptrdiff_t(front);
    const auto unshown =
        std::partition_point(rest, shown.end(), [&](const std::string& id) { return was_at(id).has_value(); });
    for (const auto& [id, at] : was) {
        if (placed.contains(id)) continue;
        auto found = shown.end();
        if (at) {
            found = std::partition_point(rest, unshown, [&, key = id, key_at = at](const std::string& other) {
                return shown_before(other, was_at(other), key, key_at);
            });
            if (found == unshown || *found != id) found = shown.end();
        } else {
            found = std::find(unshown, shown.end(), id);
        }
        if (found == shown.end()) continue;
        const size_t at_index = size_t(found - shown.begin());
        placed.emplace(id, at_index);
        gone.emplace_back(at_index, id);
    }
    std::sort(gone.begin(), gone.end());

    // Where they go: among what stays, by when they are shown now.
    std::vector<std::pair<std::string, ShownAt>> coming;
    for (const auto& [id, at] : was)
        if (const ShownAt now = index.shown_at(id)) coming.emplace_back(std::string(id), now);
    std::sort(coming.begin(), coming.end(),
              [](const auto& a, const auto& b) { return shown_before(a.first, a.second, b.first, b.second); });

    std::vector<std::string> staying;
    staying.reserve(shown.size() - gone.size());
    for (size_t i = 0, next_gone = 0; i < shown.size(); ++i) {
        if (next_gone < gone.size() && gone[next_gone].first == i) {
            ++next_gone;
            continue;
        }
        staying.push_back(std::move(shown[i]));
    }

    std::vector<std::string> merged;
    merged.reserve(staying.size() + coming.size());
    bool changed = gone.size() != coming.size();
    auto from = staying.begin();
    for (auto& [id, now] : coming) {
        const auto to = std::partition_point(from, staying.end(),
                                             [&, key = std::string_view(id), key_at = now](const std::string& other) {
                                                 return shown_before(other, index.shown_at(other), key, key_at);
                                             });
        std::move(from, to, std::back_inserter(merged));
        from = to;
        const auto before = placed.find(id);
        changed |= before == placed.end() || before->second != merged.size();
        merged.push_back(std::move(id));
    }
    std::move(from, staying.end(), std::back_inserter(merged));
    shown = std::move(merged);
    return changed;
}

}  // namespace reko
