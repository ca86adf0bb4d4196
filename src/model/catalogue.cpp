#include "model/catalogue.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "model/text_format.h"
#include "platform/base/text.h"

namespace reko {
namespace {

template <class T>
T* find_by_id(std::vector<T>& items, std::string_view id) {
    for (T& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

template <class T>
const T* find_by_id(const std::vector<T>& items, std::string_view id) {
    for (const T& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

bool contains(const std::vector<std::string>& items, std::string_view value) {
    return std::find(items.begin(), items.end(), value) != items.end();
}

// Removes the first entry equal to the value, else appends it.
void toggle_entry(std::vector<std::string>& items, std::string_view value) {
    auto it = std::find(items.begin(), items.end(), value);
    if (it != items.end()) {
        items.erase(it);
    } else {
        items.emplace_back(value);
    }
}

// Puts the fresh record in the known one's place, or appends it; `keep` then restores from the
// old record what the fresh one lacks.
template <class T, class Keep>
void upsert(std::vector<T>& items, T fresh, Keep keep) {
    T* known = find_by_id(items, fresh.id);
    if (known == nullptr) {
        items.push_back(std::move(fresh));
        return;
    }
    T old = std::exchange(*known, std::move(fresh));
    keep(*known, old);
}

template <class T>
void keep_if_empty(T& fresh, T& old) {
    if (fresh.empty()) fresh = std::move(old);
}

template <class T>
std::vector<const T*> resolve(const std::vector<std::string>& ids, const T* (Catalogue::*find)(std::string_view) const,
                              const Catalogue& catalogue) {
    std::vector<const T*> out;
    for (const std::string& id : ids) {
        if (const T* record = (catalogue.*find)(id)) out.push_back(record);
    }
    return out;
}

bool lower_contains(std::string_view haystack, std::string_view lowered_needle) {
    return mavo::text::to_lower(haystack).find(lowered_needle) != std::string::npos;
}

}  // namespace

void ResultFilter::toggle(uint8_t kind) {
    if (kind > k_creators) return;
    bool* flags[] = {&videos, &playlists, &creators};
    if (all) {
        for (bool* flag : flags) *flag = false;
        *flags[kind] = true;
        all = false;
        return;
    }
    *flags[kind] = !*flags[kind];
    if (!videos && !playlists && !creators) *this = ResultFilter{};
}

const Video* Catalogue::find_video(std::string_view id) const { return find_by_id(videos, id); }
Video* Catalogue::find_video(std::string_view id) { return find_by_id(videos, id); }
const Channel* Catalogue::find_channel(std::string_view id) const { return find_by_id(channels, id); }
Channel* Catalogue::find_channel(std::string_view id) { return find_by_id(channels, id); }
const Playlist* Catalogue::find_playlist(std::string_view id) const { return find_by_id(playlists, id); }
Playlist* Catalogue::find_playlist(std::string_view id) { return find_by_id(playlists, id); }

bool Catalogue::is_liked(std::string_view video_id) const { return contains(likes, video_id); }
bool Catalogue::is_queued(std::string_view video_id) const { return contains(queue, video_id); }

uint64_t Catalogue::like_count(const Video& video) const {
    if (!is_liked(video.id) || video.likes == std::numeric_limits<uint64_t>::max()) return video.likes;
    return video.likes + 1;
}

std::optional<uint64_t> Catalogue::dislike_count(std::string_view video_id) const {
    auto it = dislikes.find(std::string(video_id));
    if (it == dislikes.end()) return std::nullopt;
    return it->second;
}

std::optional<size_t> Catalogue::subscription_index(std::string_view channel_id) const {
    const Channel* channel = find_channel(channel_id);
    for (size_t i = 0; i < subscriptions.size(); ++i) {
        std::string_view entry = subscriptions[i];
        if (entry == channel_id) return i;
        if (channel == nullptr) continue;
        if (entry == channel->handle) return i;
        if (entry.starts_with(k_site_canonical_prefix)) {
            std::string_view handle = channel->handle;
            handle.remove_prefix(std::min(handle.find_first_not_of('/'), handle.size()));
            if (entry.substr(k_site_canonical_prefix.size()) == handle) return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Catalogue::subscription_entry(std::string_view channel_id) const {
    auto index = subscription_index(channel_id);
    if (!index) return std::nullopt;
    return subscriptions[*index];
}

bool Catalogue::is_subscribed(std::string_view channel_id) const { return subscription_index(channel_id).has_value(); }

std::string Catalogue::thumbnail_for(const Video& video) const {
    if (settings.dearrow && settings.dearrow_thumbnails) {
        auto it = community_thumbnails.find(video.id);
        if (it != community_thumbnails.end() && !it->second.empty()) return it->second;
    }
    return video.thumbnail_url;
}

std::vector<const Video*> Catalogue::channel_uploads(std::string_view channel_id) const {
    std::vector<const Video*> out;
    std::set<const Video*> listed;
    // The creator's own list first, in its order; the creator's other known videos (the one being
    // watched, related ones) after it.
    if (auto ids = channel_upload_ids.find(std::string(channel_id)); ids != channel_upload_ids.end()) {
        for (const std::string& id : ids->second) {
            const Video* v = find_video(id);
            if (v && listed.insert(v).second) out.push_back(v);
        }
    }
    for (const Video& v : videos) {
        if (v.channel_id == channel_id && !listed.contains(&v)) out.push_back(&v);
    }
    return out;
}

std::vector<const Video*> Catalogue::history_videos() const { return resolve(history, &Catalogue::find_video, *this); }

std::vector<const Video*> Catalogue::subscribed_videos() const {
    std::vector<const Video*> out;
    for (const Video& v : videos) {
        if (is_subscribed(v.channel_id)) out.push_back(&v);
    }
    return out;
}

std::vector<const Video*> Catalogue::search_videos(std::string_view query) const {
    const std::string needle = fold_case(query);
    std::vector<const Video*> out;
    for (const Video& v : videos) {
        if (needle.empty() || lower_contains(v.title, needle) || lower_contains(v.channel_name, needle) ||
            lower_contains(v.category, needle)) {
            out.push_back(&v);
        }
    }
    return out;
}

std::vector<const Video*> Catalogue::search_results(std::string_view query) const {
    if (query == search_query) {
        auto stored = resolve(search_video_ids, &Catalogue::find_video, *this);
        if (!stored.empty()) return stored;
    }
    return search_videos(query);
}

std::vector<const Playlist*> Catalogue::search_playlists(std::string_view query) const {
    if (query != search_query) return {};
    return resolve(search_playlist_ids, &Catalogue::find_playlist, *this);
}

std::vector<const Channel*> Catalogue::search_channels(std::string_view query) const {
    if (query != search_query) return {};
    return resolve(search_channel_ids, &Catalogue::find_channel, *this);
}

std::vector<const Video*> Catalogue::up_next(std::string_view video_id) const {
    if (video_id == related_for) {
        auto stored = resolve(related_ids, &Catalogue::find_video, *this);
        if (!stored.empty()) return stored;
    }
    return related_videos(video_id);
}

std::vector<const Video*> Catalogue::related_videos(std::string_view video_id) const {
    const Video* self = find_video(video_id);
    const std::string_view category = self ? std::string_view(self->category) : std::string_view();
    std::vector<const Video*> same;
    std::vector<const Video*> other;
    for (const Video& v : videos) {
        if (v.id == video_id) continue;
        (v.category == category ? same : other).push_back(&v);
    }
    same.insert(same.end(), other.begin(), other.end());
    return same;
}

std::vector<std::string> Catalogue::channel_ids_wanting_avatar(std::span<const std::string> channel_ids) const {
    std::vector<std::string> out;
    for (const std::string& id : channel_ids) {
        if (id.empty() || contains(out, id)) continue;
        const Channel* channel = find_channel(id);
        if (channel == nullptr || channel->avatar_url.empty()) out.push_back(id);
    }
    return out;
}

void Catalogue::upsert_video(Video video) {
    upsert(videos, std::move(video), [](Video& fresh, Video& old) {
        keep_if_empty(fresh.sponsor, old.sponsor);
        keep_if_empty(fresh.comments, old.comments);
        if (!fresh.dearrow_title) fresh.dearrow_title = std::move(old.dearrow_title);
        keep_if_empty(fresh.thumbnail_url, old.thumbnail_url);
    });
}

void Catalogue::upsert_channel(Channel channel) {
    upsert(channels, std::move(channel), [](Channel& fresh, Channel& old) {
        keep_if_empty(fresh.avatar_url, old.avatar_url);
        keep_if_empty(fresh.banner_url, old.banner_url);
    });
}

void Catalogue::upsert_playlist(Playlist playlist) {
    upsert(playlists, std::move(playlist),
           [](Playlist& fresh, Playlist& old) { keep_if_empty(fresh.video_ids, old.video_ids); });
}

void Catalogue::ensure_channel(std::string_view id, std::string_view name) {
    if (id.empty() || find_channel(id) != nullptr) return;
    Channel stub;
    stub.id = std::string(id);
    stub.name = std::string(name);
    stub.handle = stub.id;
    stub.seed = stub.id;
    channels.push_back(std::move(stub));
}

void Catalogue::set_channel_avatar_if_missing(std::string_view channel_id, std::string_view url) {
    if (channel_id.empty() || url.empty()) return;
    Channel* channel = find_channel(channel_id);
    if (channel != nullptr && channel->avatar_url.empty()) channel->avatar_url = std::string(url);
}

bool Catalogue::fill_channel_avatar(std::string_view channel_id, std::string_view channel_name, std::string_view url) {
    if (url.empty()) return false;
    const std::string folded_name = fold_case(channel_name);
    bool changed = false;
    for (Channel& c : channels) {
        bool matches = (!channel_id.empty() && c.id == channel_id) || (!folded_name.empty() && fold_case(c.name) == folded_name);
        if (matches && c.avatar_url.empty()) {
            c.avatar_url = std::string(url);
            changed = true;
        }
    }
    return changed;
}

void Catalogue::share_channel_avatars_by_name() {
    std::map<std::string, std::string> avatar_by_name;
    for (const Channel& c : channels) {
        if (!c.avatar_url.empty()) avatar_by_name.emplace(fold_case(c.name), c.avatar_url);  // first one wins
    }
    if (avatar_by_name.empty()) return;
    for (Channel& c : channels) {
        if (!c.avatar_url.empty()) continue;
        auto it = avatar_by_name.find(fold_case(c.name));
        if (it != avatar_by_name.end()) c.avatar_url = it->second;
    }
}

void Catalogue::toggle_like(std::string_view video_id) { toggle_entry(likes, video_id); }

void Catalogue::toggle_subscription(std::string_view channel_id) {
    if (auto index = subscription_index(channel_id)) {
        subscriptions.erase(subscriptions.begin() + static_cast<std::ptrdiff_t>(*index));
    } else {
        subscriptions.emplace_back(channel_id);
    }
}

void Catalogue::record_history(std::string_view video_id) {
    std::erase(history, video_id);
    history.insert(history.begin(), std::string(video_id));
    if (history.size() > k_history_limit) history.resize(k_history_limit);
}

void Catalogue::set_history(const std::map<std::string, uint64_t>& watched_at_ms) {
    std::vector<std::pair<uint64_t, const std::string*>> entries;
    entries.reserve(watched_at_ms.size());
    for (const auto& [id, at] : watched_at_ms) entries.emplace_back(at, &id);
    // The map already walks ids in ascending order, so a stable sort by time keeps that order for ties.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    history.clear();
    for (size_t i = 0; i < entries.size() && i < k_history_limit; ++i) history.push_back(*entries[i].second);
}

void Catalogue::push_notice(std::string notice) {
    notices.insert(notices.begin(), std::move(notice));
    if (notices.size() > k_notice_limit) notices.resize(k_notice_limit);
}

}  // namespace reko
