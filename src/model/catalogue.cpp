/*
 * Holds the videos, channels and playlists the program knows, each in a vector with a RecordIndex
 * for lookups by id. Upserts merge a fresh record into the known one, so a thinner answer never
 * erases what a fuller one said. Subscription lookups match a creator by id, handle or site
 * address. A SubscriptionsView, rebuilt when the subscriptions' version or the channels change,
 * caches the subscribed creators and their uploads and can be filled a bounded number of reads at
 * a time. A CreatorIndex maps creator keys to the first channel that has them. Likes, queue,
 * history, notices, search and related lists complete it.
 */
#include "model/catalogue.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "model/text_format.h"
#include "platform/base/text.h"

namespace reko {
namespace {

template <class T>
T* find_by_id(std::vector<T>& items, const RecordIndex<T>& index, std::string_view id) {
    // The index answers with a position in `items`; a pointer into the vector stays valid only
    // until the vector next reallocates.
    const std::optional<size_t> at = index.find(items, id);
    return at ? &items[*at] : nullptr;
}

template <class T>
const T* find_by_id(const std::vector<T>& items, const RecordIndex<T>& index, std::string_view id) {
    const std::optional<size_t> at = index.find(items, id);
    return at ? &items[*at] : nullptr;
}

bool contains(const std::vector<std::string>& items, std::string_view value) {
    return std::find(items.begin(), items.end(), value) != items.end();
}

// Puts the fresh record in the known one's place, or appends it; `keep` then fills in from the old
// record what the fresh one lacks.
template <class T, class Keep>
void upsert(std::vector<T>& items, const RecordIndex<T>& index, T fresh, Keep keep) {
    // Looked up through the index, so a fresh id is appended without merging.
    T* known = find_by_id(items, index, fresh.id);
    if (known == nullptr) {
        items.push_back(std::move(fresh));
        return;
    }
    // exchange puts the fresh record in place and hands back the old one, so `keep` can move
    // values out of it.
    T old = std::exchange(*known, std::move(fresh));
    keep(*known, old);
}

// ---- what a fresh record lacks ----
//
// No answer carries everything: the sources give "" for a text and 0 for a count they lack, no
// mark they did not see, the id in place of a handle they do not know and no creator id for a
// creator they do not name. A merge keeps the known value wherever the fresh record lacks one and
// takes from it only what it carries, so a thinner answer never erases what a fuller one told.

template <class T>
void keep_if_empty(T& fresh, T& old) {
    // Serves strings and vectors alike: anything with empty().
    if (fresh.empty()) fresh = std::move(old);
}

template <class T>
void keep_if_absent(std::optional<T>& fresh, std::optional<T>& old) {
    if (!fresh) fresh = std::move(old);
}

template <class Count>
void keep_if_unknown(Count& fresh, Count old) {
    // Zero stands for a count the source did not give.
    if (fresh == 0) fresh = old;
}

// A mark seen once stays: an answer that shows none may just not show it.
void keep_mark(bool& fresh, bool old) { fresh = fresh || old; }

// The creator a record names, as a whole: a record naming none keeps the one known, and one naming
// the same creator fills in its name. A record naming another creator is taken as it is.
void keep_creator(std::string& fresh_id, std::string& fresh_name, std::string& old_id, std::string& old_name) {
    // Example: fresh ("", "") with old ("c1", "Ann") becomes ("c1", "Ann"). Fresh ("c1", "") with
    // old ("c1", "Ann") takes the name "Ann". Fresh ("c2", "") stays as it is.
    if (fresh_id.empty() && !old_id.empty()) {
        fresh_id = std::move(old_id);
        fresh_name = std::move(old_name);
    } else if (fresh_id == old_id) {
        keep_if_empty(fresh_name, old_name);
    }
}

void keep_known(Video& fresh, Video& old) {
    // Decided before keep_creator runs, because keep_creator may move old's id away, and a later
    // comparison would then fail.
    const bool same_creator = fresh.channel_id.empty() || fresh.channel_id == old.channel_id;
    keep_creator(fresh.channel_id, fresh.channel_name, old.channel_id, old.channel_name);
    if (same_creator) {
        keep_if_empty(fresh.channel_seed, old.channel_seed);
        keep_if_empty(fresh.channel_avatar_url, old.channel_avatar_url);
    }
    keep_if_empty(fresh.title, old.title);
    keep_if_absent(fresh.dearrow_title, old.dearrow_title);
    // A count says what it counts: the two go together.
    if (fresh.views == 0) {
        fresh.views = old.views;
        fresh.audience = old.audience;
    }
    keep_if_empty(fresh.published, old.published);
    keep_if_unknown(fresh.duration, old.duration);
    keep_if_empty(fresh.description, old.description);
    keep_if_unknown(fresh.likes, old.likes);
    keep_if_empty(fresh.seed, old.seed);
    keep_if_empty(fresh.thumbnail_url, old.thumbnail_url);
    keep_if_empty(fresh.category, old.category);
    // Only a community-branding answer says whether a community thumbnail exists.
    keep_mark(fresh.dearrow_thumb, old.dearrow_thumb);
    keep_if_empty(fresh.sponsor, old.sponsor);
    keep_if_empty(fresh.comments, old.comments);
}

void keep_known(Channel& fresh, Channel& old) {
    keep_if_empty(fresh.name, old.name);
    // The old handle stays when has_handle says the fresh record has none.
    if (!has_handle(fresh) && !old.handle.empty()) fresh.handle = std::move(old.handle);
    keep_if_unknown(fresh.subscribers, old.subscribers);
    keep_mark(fresh.verified, old.verified);
    keep_if_empty(fresh.description, old.description);
    keep_if_empty(fresh.seed, old.seed);
    keep_if_empty(fresh.avatar_url, old.avatar_url);
    keep_if_empty(fresh.banner_url, old.banner_url);
}

void keep_known(Playlist& fresh, Playlist& old) {
    keep_creator(fresh.channel_id, fresh.channel_name, old.channel_id, old.channel_name);
    keep_if_empty(fresh.title, old.title);
    keep_if_empty(fresh.thumbnail_url, old.thumbnail_url);
    keep_if_empty(fresh.seed, old.seed);
    keep_if_empty(fresh.video_ids, old.video_ids);
    keep_if_unknown(fresh.video_count, old.video_count);
}

// Keeps the order of `ids` and drops ids the catalogue does not know.
template <class T>
std::vector<const T*> resolve(const std::vector<std::string>& ids, const T* (Catalogue::*find)(std::string_view) const,
                              const Catalogue& catalogue) {
    std::vector<const T*> out;
    for (const std::string& id : ids) {
        if (const T* record = (catalogue.*find)(id)) out.push_back(record);
    }
    return out;
}

// Only the haystack is lower-cased here; the needle must come in already lowered.
bool lower_contains(std::string_view haystack, std::string_view lowered_needle) {
    return mavo::text::to_lower(haystack).find(lowered_needle) != std::string::npos;
}

}  // namespace

// Kinds past k_creators are ignored. Example: from "all", toggling playlists leaves only
// playlists. Toggling playlists again clears the last flag, so the filter returns to its default.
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

const Video* Catalogue::find_video(std::string_view id) const { return find_by_id(videos, video_index_, id); }
Video* Catalogue::find_video(std::string_view id) { return find_by_id(videos, video_index_, id); }
const Channel* Catalogue::find_channel(std::string_view id) const { return find_by_id(channels, channel_index_, id); }
Channel* Catalogue::find_channel(std::string_view id) { return find_by_id(channels, channel_index_, id); }
const Playlist* Catalogue::find_playlist(std::string_view id) const {
    return find_by_id(playlists, playlist_index_, id);
}
Playlist* Catalogue::find_playlist(std::string_view id) { return find_by_id(playlists, playlist_index_, id); }

// The index lives in mutable state, so a const lookup can catch it up with channels appended
// since.
const CreatorIndex& Catalogue::creators() const {
    creator_index_.get().catch_up(channels);
    return creator_index_.get();
}

// The subscriptions view is dropped as well, since its creators were resolved through those names.
void Catalogue::forget_creator_names() const {
    creator_index_.get() = CreatorIndex();
    subscriptions_view_.get() = SubscriptionsView();
}

// Every lookup built over the vectors is dropped, so the next use rebuilds it from the vectors as
// they now are.
void Catalogue::forget_lookups() {
    likes_listed_for.forget();
    video_index_.forget();
    channel_index_.forget();
    playlist_index_.forget();
    creator_index_.get() = CreatorIndex();
    subscriptions_view_.get() = SubscriptionsView();
}

bool Catalogue::is_liked(std::string_view video_id) const { return likes.contains(video_id); }
bool Catalogue::is_queued(std::string_view video_id) const { return queue.contains(video_id); }

uint64_t Catalogue::like_count(const Video& video) const {
    // Counts the user's own like on top of the source's count, unless that count is already at its
    // maximum.
    if (!is_liked(video.id) || video.likes == std::numeric_limits<uint64_t>::max()) return video.likes;
    return video.likes + 1;
}

std::optional<uint64_t> Catalogue::dislike_count(std::string_view video_id) const {
    auto it = dislikes.find(std::string(video_id));
    if (it == dislikes.end()) return std::nullopt;
    return it->second;
}

namespace {

std::string_view without_leading_slashes(std::string_view text) {
    // find_first_not_of gives npos for a text of slashes only; min turns that into removing the
    // whole text.
    text.remove_prefix(std::min(text.find_first_not_of('/'), text.size()));
    return text;
}

}  // namespace

// An entry names the creator by its id, its handle or its address on the site: a device sends
// ".../channel/{id}" for the creator a click here stored as "{id}", "@name" or ".../@name" for one
// the site shows as "@Name". Every entry that can name the creator is looked up by its text, so
// the answer costs the same however many subscriptions there are.
std::optional<std::string_view> Catalogue::subscribed_entry(std::string_view channel_id) const {
    // Each distinct entry that names the creator is collected, and subscriptions.first_of then
    // picks among them.
    std::vector<std::string_view> named;
    const auto held = [&](std::string_view entry) {
        const std::optional<std::string_view> own = subscriptions.held(entry);
        if (own && std::ranges::find(named, *own) == named.end()) named.push_back(*own);
    };
    held(channel_id);
    // For example k_site_canonical_prefix, then k_site_channel_path, then the id: the address form
    // a device sends.
    const std::string by_id = fmt::format("{}{}{}", k_site_canonical_prefix, k_site_channel_path, channel_id);
    held(by_id);
    std::string by_address;
    if (const Channel* channel = find_channel(channel_id)) {
        const std::string_view handle = channel->handle;
        const std::string_view path = without_leading_slashes(handle);
        held(handle);
        by_address = fmt::format("{}{}", k_site_canonical_prefix, path);
        held(by_address);
        for (const std::string& entry : subscriptions.naming_handle(handle, false)) held(entry);
        for (const std::string& entry : subscriptions.naming_handle(path, true)) held(entry);
    }
    return subscriptions.first_of(named);
}

std::optional<std::string> Catalogue::subscription_entry(std::string_view channel_id) const {
    auto entry = subscribed_entry(channel_id);
    if (!entry) return std::nullopt;
    return std::string(*entry);
}

bool Catalogue::is_subscribed(std::string_view channel_id) const { return subscribed_entry(channel_id).has_value(); }

namespace {

bool has_creator_key(const Channel& channel, std::string_view key) {
    return creator_key(channel.id) == key || (!channel.handle.empty() && creator_key(channel.handle) == key);
}

}  // namespace

// An exact channel id wins. Otherwise the index's answer is checked again, because a channel
// changed in place may no longer have that key. A fresh index is built next, and a walk over all
// channels is the last resort.
const Channel* Catalogue::find_creator(std::string_view name) const {
    if (const Channel* channel = find_channel(name)) return channel;
    const std::string key = creator_key(name);
    const Channel* first = creators().first_with_key(key);
    if (first == nullptr || has_creator_key(*first, key)) return first;
    // The creator indexed there changed in place: a new index knows who is first now.
    creator_index_.get() = CreatorIndex(channels);
    first = creator_index_.get().first_with_key(key);
    if (first == nullptr || has_creator_key(*first, key)) return first;
    const auto named = std::ranges::find_if(channels, [&](const Channel& c) { return has_creator_key(c, key); });
    return named == channels.end() ? nullptr : &*named;
}

CreatorIndex::CreatorIndex(const std::vector<Channel>& channels) { catch_up(channels); }

void CreatorIndex::catch_up(const std::vector<Channel>& channels) {
    // The index keeps only the positions it has not seen yet when it is given the same vector it
    // last saw and watch_ reports entries appended since. Any other vector, or a from of 0, clears
    // it and starts from 0.
    size_t from = channels_ == &channels ? watch_.from(channels) : 0;
    if (from == 0) by_key_.clear();
    channels_ = &channels;
    // The first creator of a name wins, as a lookup in list order would find it.
    for (size_t at = from; at < channels.size(); ++at) {
        const Channel& channel = channels[at];
        // The raw id and its creator key are both indexed, and only the first channel for each is
        // kept.
        auto& exact = by_key_[channel.id];
        if (exact.by_id == k_none) exact.by_id = at;
        auto& keyed = by_key_[creator_key(channel.id)];
        if (keyed.by_id == k_none) keyed.by_id = at;
        if (channel.handle.empty()) continue;
        auto& handle = by_key_[creator_key(channel.handle)];
        // A handle fills only the handle slot, so an id match recorded earlier or later still
        // takes precedence in find.
        if (handle.by_handle == k_none) handle.by_handle = at;
    }
    watch_.saw(channels);
}

const Channel* CreatorIndex::find(std::string_view name) const {
    if (!channels_) return nullptr;
    return find(name, creator_key(name));
}

const Channel* CreatorIndex::find(std::string_view name, std::string_view key) const {
    if (!channels_) return nullptr;
    const auto creator = [&](const Named& named) -> const Channel* {
        // An id match beats a handle match; a position no longer inside the vector gives nullptr.
        const size_t at = named.by_id != k_none ? named.by_id : named.by_handle;
        return at < channels_->size() ? &(*channels_)[at] : nullptr;
    };
    // The name as given is tried first, then its creator key.
    if (auto exact = by_key_.find(name); exact != by_key_.end()) return creator(exact->second);
    auto named = by_key_.find(key);
    return named == by_key_.end() ? nullptr : creator(named->second);
}

const Channel* CreatorIndex::first_with_key(std::string_view key) const {
    if (!channels_) return nullptr;
    auto named = by_key_.find(key);
    if (named == by_key_.end()) return nullptr;
    // Takes the smaller of the two positions, so the channel listed first wins whether it matched
    // by id or by handle.
    const size_t at = std::min(named->second.by_id, named->second.by_handle);
    return at < channels_->size() ? &(*channels_)[at] : nullptr;
}

std::string Catalogue::thumbnail_for(const Video& video) const {
    // A community thumbnail is used only when both settings are on and its URL is not empty.
    if (settings.dearrow && settings.dearrow_thumbnails) {
        auto it = community_thumbnails.find(video.id);
        if (it != community_thumbnails.end() && !it->second.empty()) return it->second;
    }
    return video.thumbnail_url;
}

std::vector<const Video*> Catalogue::channel_uploads(std::string_view channel_id) const {
    std::vector<const Video*> out;
    // Pointers already listed are skipped, so a video appears once even if the creator's list
    // names it twice.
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

namespace {

// Whether the creator is subscribed, by the names the subscriptions read so far go by: each name
// looked up once, rather than every entry compared for every video.
bool names_subscribed(const SubscriptionsView& view, const Catalogue& catalogue, std::string_view id) {
    // The id and its channel address are checked first; a handle is tried only for a channel the
    // catalogue knows.
    if (view.entries.contains(id) ||
        view.entries.contains(fmt::format("{}{}{}", k_site_canonical_prefix, k_site_channel_path, id)))
        return true;
    const Channel* channel = catalogue.find_channel(id);
    if (channel == nullptr || channel->handle.empty()) return false;
    const std::string_view handle = without_leading_slashes(channel->handle);
    return view.entries.contains(channel->handle) ||
           view.entries.contains(fmt::format("{}{}", k_site_canonical_prefix, handle)) ||
           (handle.starts_with('@') && view.handles.contains(ascii_lowered(handle)));
}

void read_names(SubscriptionsView& view, const std::string& entry) {
    view.entries.insert(entry);
    std::string_view name = entry;
    // A site address is reduced to its path first, so an address ending in "@name" counts as a
    // handle too.
    if (name.starts_with(k_site_canonical_prefix)) name.remove_prefix(k_site_canonical_prefix.size());
    // Lower-cased: a handle is one name in any letter case.
    if (name.starts_with('@')) view.handles.insert(ascii_lowered(name));
}

void read_creator(SubscriptionsView& view, const CreatorIndex& index, const std::string& entry) {
    // An entry is keyed by the channel id when the index finds its creator, else by its creator
    // key. Two entries that name one channel therefore list it once.
    std::string key = creator_key(entry);
    const Channel* channel = index.find(entry, key);
    if (channel) key = channel->id;
    if (view.listed.contains(key)) return;
    view.creators.push_back(SubscribedCreator{std::move(key), channel != nullptr});
    view.listed.insert(view.creators.back().key);
}

// The uploads of subscribed creators among the videos not yet seen, in the catalogue's order.
void add_subscribed_uploads(const Catalogue& catalogue, SubscriptionsView& view) {
    // Walks only videos appended since the last walk. When the videos changed otherwise, the
    // upload list is rebuilt from the first video.
    const size_t from = view.videos_seen.from(catalogue.videos);
    if (from == 0) view.uploads.clear();
    for (size_t at = from; at < catalogue.videos.size(); ++at) {
        const Video& video = catalogue.videos[at];
        auto known = view.subscribed_creators.find(video.channel_id);
        // Each creator is judged once and cached in subscribed_creators, however many of its
        // videos are listed.
        if (known == view.subscribed_creators.end())
            known =
                view.subscribed_creators.emplace(video.channel_id, names_subscribed(view, catalogue, video.channel_id))
                    .first;
        if (known->second) view.uploads.push_back(at);
    }
    view.videos_seen.saw(catalogue.videos);
}

}  // namespace

// The view stays valid while the subscriptions keep their version and the channels are unchanged.
bool SubscriptionsView::begun_for(const Catalogue& catalogue) const {
    return started && subscriptions_version == catalogue.subscriptions.version() &&
           channels_seen.unchanged(catalogue.channels);
}

bool SubscriptionsView::made_for(const Catalogue& catalogue) const {
    // Complete once every entry's names are read. make_subscriptions_view reads all creators
    // before any names, so this implies the creators are read too.
    return begun_for(catalogue) && names_read == catalogue.subscriptions.size();
}

SubscriptionsView& Catalogue::current_subscriptions_view() const {
    SubscriptionsView& view = subscriptions_view_.get();
    // A stale view is thrown away whole and started again from the first entry.
    if (!view.begun_for(*this)) {
        view = SubscriptionsView();
        view.started = true;
        view.subscriptions_version = subscriptions.version();
        view.channels_seen.saw(channels);
        // Views into the keys listed, which never move: the room for all of them is taken first.
        view.creators.reserve(subscriptions.size());
        // So are the sets' buckets: a set grown as it is read would copy all it holds on the way,
        // tens of milliseconds in one step of a long library.
        view.listed.reserve(subscriptions.size());
        view.entries.reserve(subscriptions.size());
        // Subscriptions a device sent as addresses are mostly handles.
        view.handles.reserve(subscriptions.size());
    }
    return view;
}

// Each entry costs one read to resolve its creator and one to record its names, creators first.
// Example: 3 entries and 4 reads resolve 3 creators and 1 name, giving false; a next call with 2
// reads finishes the names, adds the uploads and gives true.
bool Catalogue::make_subscriptions_view(size_t reads) const {
    SubscriptionsView& view = current_subscriptions_view();
    const std::vector<std::string>& entries = subscriptions.entries();
    const CreatorIndex& index = creators();
    for (; reads > 0 && view.creators_read < entries.size(); --reads)
        read_creator(view, index, entries[view.creators_read++]);
    for (; reads > 0 && view.names_read < entries.size(); --reads) read_names(view, entries[view.names_read++]);
    if (view.names_read < entries.size()) return false;
    add_subscribed_uploads(*this, view);
    return true;
}

bool Catalogue::subscriptions_view_made() const { return subscriptions_view_.get().made_for(*this); }

size_t Catalogue::subscriptions_view_reads_left() const {
    const SubscriptionsView& view = subscriptions_view_.get();
    // A view not begun for the current subscriptions needs both passes over every entry.
    if (!view.begun_for(*this)) return 2 * subscriptions.size();
    return 2 * subscriptions.size() - view.creators_read - view.names_read;
}

const std::vector<SubscribedCreator>& Catalogue::subscribed_creators() const {
    (void)make_subscriptions_view(SIZE_MAX);
    return subscriptions_view_.get().creators;
}

std::span<const SubscribedCreator> Catalogue::first_subscribed_creators(size_t count) const {
    SubscriptionsView& view = current_subscriptions_view();
    const std::vector<std::string>& entries = subscriptions.entries();
    // Reads only as many creators as the count asks for and leaves the names alone, so the first
    // rows can show early.
    if (view.creators.size() < count && view.creators_read < entries.size()) {
        const CreatorIndex& index = creators();
        while (view.creators.size() < count && view.creators_read < entries.size())
            read_creator(view, index, entries[view.creators_read++]);
    }
    return std::span<const SubscribedCreator>(view.creators).first(std::min(count, view.creators.size()));
}

size_t Catalogue::subscribed_creators_at_most() const {
    const SubscriptionsView& view = current_subscriptions_view();
    // Each entry not yet read may add at most one creator, as duplicates add none.
    return view.creators.size() + (subscriptions.size() - view.creators_read);
}

std::vector<const Video*> Catalogue::subscribed_videos() const {
    (void)make_subscriptions_view(SIZE_MAX);
    const SubscriptionsView& view = subscriptions_view_.get();
    std::vector<const Video*> out;
    out.reserve(view.uploads.size());
    for (size_t at : view.uploads) out.push_back(&videos[at]);
    return out;
}

std::vector<const Video*> Catalogue::search_videos(std::string_view query) const {
    // An empty query matches every video.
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
    // Results the source gave are used only for the query they belong to, and only when some of
    // their ids are known. Otherwise the catalogue's own videos are searched.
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

std::vector<const Video*> Catalogue::up_next(std::string_view video_id, size_t most) const {
    // Falls back to the local guess when the stored related list is for another video or none of
    // its ids are known.
    if (video_id == related_for) {
        auto stored = resolve(related_ids, &Catalogue::find_video, *this);
        if (stored.size() > most) stored.resize(most);
        if (!stored.empty()) return stored;
    }
    return related_videos(video_id, most);
}

std::vector<const Video*> Catalogue::related_videos(std::string_view video_id, size_t most) const {
    // The same category fills first, and the walk stops once `most` of them are found. For an
    // unknown video the category is empty, so videos with no category count as the same.
    const Video* self = find_video(video_id);
    const std::string_view category = self ? std::string_view(self->category) : std::string_view();
    std::vector<const Video*> same;
    std::vector<const Video*> other;
    for (const Video& v : videos) {
        if (same.size() >= most) break;
        if (v.id == video_id) continue;
        if (v.category == category) {
            same.push_back(&v);
        } else if (other.size() < most) {
            other.push_back(&v);
        }
    }
    same.insert(same.end(), other.begin(), other.end());
    if (same.size() > most) same.resize(most);
    return same;
}

std::vector<std::string> Catalogue::channel_ids_wanting_avatar(std::span<const std::string> channel_ids) const {
    std::vector<std::string> out;
    for (const std::string& id : channel_ids) {
        // Empty ids and repeats are skipped. A channel wants an avatar when it is unknown or has
        // no avatar URL.
        if (id.empty() || contains(out, id)) continue;
        const Channel* channel = find_channel(id);
        if (channel == nullptr || channel->avatar_url.empty()) out.push_back(id);
    }
    return out;
}

void Catalogue::upsert_video(Video video, RecordSource origin) {
    // A record no longer held (a new home feed replaces them all) has no details to keep.
    if (find_video(video.id) == nullptr) detailed_video_ids.erase(video.id);
    // Only a Listing is held back by earlier details; a Details answer marks the id for later
    // listings.
    const bool keep_details = origin == RecordSource::Listing && detailed_video_ids.contains(video.id);
    if (origin == RecordSource::Details) detailed_video_ids.insert(video.id);
    upsert(videos, video_index_, std::move(video), [this, keep_details](Video& fresh, Video& old) {
        // The Subscriptions page's uploads are told by creator: a video that changed hands is read again.
        if (!fresh.channel_id.empty() && fresh.channel_id != old.channel_id)
            subscriptions_view_.get() = SubscriptionsView();
        if (keep_details) {
            // A listing rounds its counts and shortens its description: the video's own details stay.
            fresh.views = old.views;
            fresh.audience = old.audience;
            fresh.likes = old.likes;
            // Swapping gives the fresh record the old texts; keep_known then sees them as
            // non-empty and leaves them.
            std::swap(fresh.description, old.description);
            std::swap(fresh.published, old.published);
        }
        keep_known(fresh, old);
    });
}

// The listing sets the order. A known record is moved in just before its listing entry merges into
// it, and known videos the listing omits are dropped. A repeated id in the listing merges into the
// record already placed.
void Catalogue::replace_videos(std::vector<Video> listing) {
    likes_listed_for.forget();
    std::vector<Video> known = std::exchange(videos, {});
    // Where each id was first known: a listing costs its own length, however many are known.
    TextMap<std::string, size_t> known_at;
    known_at.reserve(known.size());
    // try_emplace keeps the first place an id was known at, should the old list hold it twice.
    for (size_t at = 0; at < known.size(); ++at) known_at.try_emplace(known[at].id, at);
    for (Video& video : listing) {
        // The known record goes first, so that the listing's merges with it rather than with nothing.
        if (find_video(video.id) == nullptr) {
            if (auto old = known_at.find(video.id); old != known_at.end()) {
                videos.push_back(std::move(known[old->second]));
                known_at.erase(old);
            }
        }
        upsert_video(std::move(video));
    }
    // Marks left for ids the listing dropped are removed.
    std::erase_if(detailed_video_ids, [this](const std::string& id) { return find_video(id) == nullptr; });
}

void Catalogue::upsert_channel(Channel channel) {
    upsert(channels, channel_index_, std::move(channel), [this](Channel& fresh, Channel& old) {
        keep_known(fresh, old);
        // Creator names depend on handles, so a changed handle drops the creator index and the
        // subscriptions view.
        if (fresh.handle != old.handle) forget_creator_names();
    });
}

// The roles are reversed here: the known record's values win, and `found` only fills what it
// lacks.
void Catalogue::complete_channel(Channel found) {
    Channel* known = find_channel(found.id);
    if (known == nullptr) {
        channels.push_back(std::move(found));
        return;
    }
    const std::string handle = known->handle;
    keep_known(*known, found);
    if (known->handle != handle) forget_creator_names();
}

void Catalogue::upsert_playlist(Playlist playlist) {
    upsert(playlists, playlist_index_, std::move(playlist),
           [](Playlist& fresh, Playlist& old) { keep_known(fresh, old); });
}

void Catalogue::ensure_channel(std::string_view id, std::string_view name) {
    // A stub is added only for a non-empty id the catalogue lacks; its id also serves as its
    // handle and seed.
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

// A channel matches by exact id or by case-folded name, and every matching channel without an
// avatar gets it; true when any did.
bool Catalogue::fill_channel_avatar(std::string_view channel_id, std::string_view channel_name, std::string_view url) {
    if (url.empty()) return false;
    const std::string folded_name = fold_case(channel_name);
    bool changed = false;
    for (Channel& c : channels) {
        bool matches =
            (!channel_id.empty() && c.id == channel_id) || (!folded_name.empty() && fold_case(c.name) == folded_name);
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
    // Channels that already have an avatar keep it; the others take the first avatar found for
    // their case-folded name.
    for (Channel& c : channels) {
        if (!c.avatar_url.empty()) continue;
        auto it = avatar_by_name.find(fold_case(c.name));
        if (it != avatar_by_name.end()) c.avatar_url = it->second;
    }
}

void Catalogue::toggle_like(std::string_view video_id) {
    // remove reports whether the id was liked; only when it was not is it appended.
    if (!likes.remove(video_id)) likes.push_back(std::string(video_id));
}

void Catalogue::toggle_subscription(std::string_view channel_id) {
    // Removes the entry that matched, which may be an address or handle form, while a new
    // subscription is stored as the raw channel id.
    if (auto entry = subscribed_entry(channel_id)) {
        (void)subscriptions.remove(std::string(*entry));
    } else {
        subscriptions.push_back(std::string(channel_id));
    }
}

void Catalogue::record_history(std::string_view video_id) {
    // The video moves to the front and is never listed twice.
    std::erase(history, video_id);
    history.insert(history.begin(), std::string(video_id));
}

void Catalogue::set_history(const std::map<std::string, uint64_t>& watched_at_ms) {
    std::vector<std::pair<uint64_t, const std::string*>> entries;
    entries.reserve(watched_at_ms.size());
    // Example: {a: 5, b: 9, c: 5} gives [b, a, c], newest first.
    for (const auto& [id, at] : watched_at_ms) entries.emplace_back(at, &id);
    // The map already walks ids in ascending order, so a stable sort by time keeps that order for ties.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    history.clear();
    history.reserve(entries.size());
    for (const auto& entry : entries) history.push_back(*entry.second);
}

void Catalogue::push_notice(std::string notice) {
    // Newest first; notices past k_notice_limit fall off the end.
    notices.insert(notices.begin(), std::move(notice));
    if (notices.size() > k_notice_limit) notices.resize(k_notice_limit);
}

bool Catalogue::follow_notice(std::optional<std::string>& told, std::optional<std::string> now) {
    // The notice told before is replaced by the new one; an unchanged notice gives false and
    // nothing moves.
    if (now == told) return false;
    if (told) std::erase(notices, *told);
    told = std::move(now);
    if (told) push_notice(*told);
    return true;
}

void Catalogue::push_skip_notice(std::string_view video_id, std::string notice) {
    // What newer notices pushed out is no longer shown.
    std::erase_if(skip_notices, [&](const auto& told) { return !contains(notices, told.second); });
    const auto told = std::ranges::find_if(
        skip_notices, [&](const auto& entry) { return entry.first == video_id && entry.second == notice; });
    // The same text already told for the same video is not pushed again.
    if (told != skip_notices.end()) return;
    skip_notices.emplace_back(video_id, notice);
    push_notice(std::move(notice));
}

void Catalogue::keep_skip_notices_of(std::string_view video_id) {
    // Notices of other videos go, except texts this video also told, which stay shown.
    std::set<std::string, std::less<>> kept;
    for (const auto& [id, notice] : skip_notices)
        if (id == video_id) kept.insert(notice);
    for (const auto& [id, notice] : skip_notices)
        if (id != video_id && !kept.contains(notice)) std::erase(notices, notice);
    std::erase_if(skip_notices, [&](const auto& told) { return told.first != video_id; });
}

}  // namespace reko
