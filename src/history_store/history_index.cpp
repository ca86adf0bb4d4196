#include "history_store/history_index.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace reko {

namespace {
// Past a few thousand keys a reader does better reading the whole list again.
constexpr size_t k_changes_kept = 4096;
}  // namespace

HistoryIndex::HistoryIndex(HistoryState state) : state_(std::move(state)) {
    state_.records.for_each([&](std::string_view, const HistoryRecords::Entry& entry) {
        if (state_.shown(entry)) ++visible_;
    });
}

void HistoryIndex::note(std::string_view video_id) {
    if (unread_.all || unread_at_.contains(video_id)) return;
    if (unread_.keys.size() >= k_changes_kept) return note_all();
    unread_at_.emplace(video_id);
    unread_.keys.emplace_back(video_id);
    unread_.was_shown_at.push_back(shown_at(video_id));
}

void HistoryIndex::note_all() {
    unread_ = Changes{true, {}, {}};
    unread_at_.clear();
}

void HistoryIndex::counted(const std::optional<HistoryRecords::Entry>& before, std::string_view video_id) {
    const auto after = state_.records.find(video_id);
    if (before && state_.shown(*before)) --visible_;
    if (after && state_.shown(*after)) ++visible_;
}

void HistoryIndex::apply(const OwnerHistoryAction& action) {
    if (const auto* entry = std::get_if<OwnerHistoryAction::SetEntry>(&action.member)) {
        note(entry->video_id);
        const auto before = state_.records.find(entry->video_id);
        state_.apply(action);
        counted(before, entry->video_id);
    } else if (const auto* clear = std::get_if<OwnerHistoryAction::Clear>(&action.member)) {
        raise_clear(clear->cleared_at_ms);
    } else {
        state_.apply(action);
    }
}

void HistoryIndex::take_record(std::string_view video_id, const std::optional<HistoryEntryRecord>& record) {
    note(video_id);
    const auto before = state_.records.find(video_id);
    if (record) {
        state_.records.put(video_id, *record);
        state_.has_entries = true;
    } else {
        state_.records.erase(video_id);
    }
    counted(before, video_id);
}

void HistoryIndex::take_dropped(std::span<const uint64_t> fingerprints) { state_.dropped.add(fingerprints); }

// A clear hides everything watched at or before it: the whole list is read again.
void HistoryIndex::raise_clear(uint64_t cleared) {
    if (cleared <= state_.latest_clear) return;
    state_.latest_clear = cleared;
    note_all();
    visible_ = 0;
    state_.records.for_each([&](std::string_view, const HistoryRecords::Entry& entry) {
        if (state_.shown(entry)) ++visible_;
    });
}

std::vector<WatchedVideo> HistoryIndex::newest(size_t limit) const {
    std::vector<WatchedVideo> out;
    for (std::string& id : state_.newest_ids()) {
        if (out.size() == limit) break;
        const uint64_t at = *state_.shown_at(id);
        out.push_back(WatchedVideo{std::move(id), at});
    }
    return out;
}

HistoryIndex::Changes HistoryIndex::take_changes_since_last_read() {
    unread_at_.clear();
    return std::exchange(unread_, Changes{});
}

namespace {

using ShownTime = std::optional<uint64_t>;

// Newest first, equal times by id; what the history does not show after everything it shows.
bool shown_before(std::string_view a, ShownTime a_at, std::string_view b, ShownTime b_at) {
    if (!a_at || !b_at) return a_at.has_value() && !b_at.has_value();
    return *a_at != *b_at ? *a_at > *b_at : a < b;
}

}  // namespace

bool take_history_changes(std::vector<std::string>& shown, const HistoryIndex::Changes& changes,
                          const ShownAt& shown_at) {
    std::unordered_map<std::string_view, ShownTime> was;
    was.reserve(changes.keys.size());
    for (size_t i = 0; i < changes.keys.size(); ++i) was.emplace(changes.keys[i], changes.was_shown_at[i]);
    // Where the last read put an id: changed ones by their time then, the others by their time now.
    const auto was_at = [&](const std::string& id) {
        const auto found = was.find(id);
        return found != was.end() ? found->second : shown_at(id);
    };

    using It = std::vector<std::string>::iterator;
    const It unshown =
        std::partition_point(shown.begin(), shown.end(), [&](const std::string& id) { return was_at(id).has_value(); });
    std::vector<std::pair<size_t, std::string_view>> gone;
    for (const auto& [id, at] : was) {
        It found = shown.end();
        if (at) {
            found = std::partition_point(shown.begin(), unshown, [&, key = id, key_at = at](const std::string& other) {
                return shown_before(other, was_at(other), key, key_at);
            });
            if (found == unshown || *found != id) found = shown.end();
        } else {
            found = std::find(unshown, shown.end(), id);
        }
        if (found != shown.end()) gone.emplace_back(size_t(found - shown.begin()), id);
    }
    std::sort(gone.begin(), gone.end());

    // Where they go now, in the order they go.
    std::vector<std::pair<std::string, uint64_t>> coming;
    for (const auto& [id, at] : was)
        if (const ShownTime now = shown_at(id)) coming.emplace_back(std::string(id), *now);
    std::sort(coming.begin(), coming.end(),
              [](const auto& a, const auto& b) { return shown_before(a.first, a.second, b.first, b.second); });

    // Out with the changed ids, closing the gaps from the first of them on.
    if (!gone.empty()) {
        size_t write = gone.front().first;
        for (size_t read = write, next_gone = 0; read < shown.size(); ++read) {
            if (next_gone < gone.size() && gone[next_gone].first == read) {
                ++next_gone;
                continue;
            }
            if (write != read) shown[write] = std::move(shown[read]);
            ++write;
        }
        shown.resize(write);
    }
    // In with them where they are shown now, opening the gaps from the back.
    const It shown_end = std::partition_point(shown.begin(), shown.end(),
                                              [&](const std::string& id) { return shown_at(id).has_value(); });
    std::vector<size_t> at;
    at.reserve(coming.size());
    for (const auto& [id, now] : coming) {
        const It from = at.empty() ? shown.begin() : shown.begin() + std::ptrdiff_t(at.back());
        at.push_back(
            size_t(std::partition_point(from, shown_end,
                                        [&, key = std::string_view(id), key_at = now](const std::string& other) {
                                            return shown_before(other, shown_at(other), key, key_at);
                                        }) -
                   shown.begin()));
    }
    if (!coming.empty()) {
        size_t read = shown.size();
        shown.resize(shown.size() + coming.size());
        size_t write = shown.size();
        for (size_t i = coming.size(); i-- > 0;) {
            while (read > at[i]) shown[--write] = std::move(shown[--read]);
            shown[--write] = std::move(coming[i].first);
        }
    }

    // Unchanged when each id went back where it was.
    if (gone.size() != coming.size()) return true;
    for (size_t i = 0; i < gone.size(); ++i) {
        if (at[i] + i != gone[i].first || shown[gone[i].first] != gone[i].second) return true;
    }
    return false;
}

bool take_history_changes(std::vector<std::string>& shown, const HistoryIndex& index,
                          const HistoryIndex::Changes& changes) {
    return take_history_changes(shown, changes, [&](std::string_view id) { return index.shown_at(id); });
}

}  // namespace reko
