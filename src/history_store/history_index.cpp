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

    // The list is worked on as a gap buffer: the changed ids come out into a gap that closes only
    // up to the last of them, and the gap moves to where each goes in. A watch moved within the
    // newest moves only the ids between its places; only a change in length moves the rest.
    size_t gap_at = gone.empty() ? shown.size() : gone.front().first;
    size_t gap = 0;
    if (!gone.empty()) {
        for (size_t read = gap_at, next_gone = 0; read <= gone.back().first; ++read) {
            if (next_gone < gone.size() && gone[next_gone].first == read) {
                ++next_gone;
                continue;
            }
            shown[gap_at++] = std::move(shown[read]);
        }
        gap = gone.size();
    }
    const auto at_index = [&](size_t i) -> const std::string& { return shown[i < gap_at ? i : i + gap]; };
    const auto move_gap_to = [&](size_t to) {
        for (; gap_at > to; --gap_at) shown[gap_at + gap - 1] = std::move(shown[gap_at - 1]);
        for (; gap_at < to; ++gap_at) shown[gap_at] = std::move(shown[gap_at + gap]);
    };
    // The first of `from`..`to` before which `id` goes, as shown now.
    const auto place_of = [&](size_t from, size_t to, std::string_view id, uint64_t id_at) {
        while (from < to) {
            const size_t mid = from + (to - from) / 2;
            const std::string& other = at_index(mid);
            if (shown_before(other, shown_at(other), id, id_at))
                from = mid + 1;
            else
                to = mid;
        }
        return from;
    };
    // In with them where they are shown now, in order.
    size_t listed = shown.size() - gap;
    size_t shown_end = 0;
    for (size_t to = listed; shown_end < to;) {
        const size_t mid = shown_end + (to - shown_end) / 2;
        if (shown_at(at_index(mid)).has_value())
            shown_end = mid + 1;
        else
            to = mid;
    }
    std::vector<size_t> at;
    at.reserve(coming.size());
    for (const auto& [id, now] : coming) at.push_back(place_of(at.empty() ? 0 : at.back(), shown_end, id, now));
    for (size_t i = 0; i < coming.size(); ++i) {
        if (gap == 0) {
            // Room for the rest at the end, brought to where the next goes.
            gap_at = shown.size();
            gap = coming.size() - i;
            shown.resize(shown.size() + gap);
        }
        move_gap_to(at[i] + i);
        shown[gap_at++] = std::move(coming[i].first);
        --gap;
        ++listed;
    }
    if (gap > 0) {
        move_gap_to(listed);
        shown.resize(listed);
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
