#pragma once
// The model state the window is drawn from: every known video, creator and playlist, the user's
// library as last read from the shared document, the current route and the small page state.
// A plain value on the UI thread, cloned whole where a transient copy helps. Records are found
// by id through indexes that follow the record lists as they grow (record_index.h); whoever
// changes an id or a handle in place calls forget_lookups().

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/entry_list.h"
#include "model/record_index.h"
#include "model/records.h"
#include "model/route.h"
#include "model/settings.h"

namespace reko {

// The source label of a page that came from a live backend.
inline constexpr std::string_view k_live_label = "live (sitekit)";

struct SourceStatus {
    std::string label;
    bool live = false;

    bool operator==(const SourceStatus&) const = default;
};

// What a playlist's or a creator's page shows in place of its list: why the last request for it
// failed, or (not failed) that its answer listed nothing. A video's page and its comments keep
// why they could not be read the same way.
struct PageTrouble {
    bool failed = true;
    std::string reason;
    // The reason is the site's own sentence ("This channel was removed …"), shown as it is.
    bool site_sentence = false;

    bool operator==(const PageTrouble&) const = default;
};

// Which result kinds the search page shows; never all four off.
struct ResultFilter {
    static constexpr uint8_t k_videos = 0;
    static constexpr uint8_t k_playlists = 1;
    static constexpr uint8_t k_creators = 2;

    bool videos = true;
    bool playlists = true;
    bool creators = true;
    bool all = true;

    // The first choice narrows the page to one kind; clearing the last kind shows every kind again.
    // Kinds other than the three above are ignored.
    void toggle(uint8_t kind);

    bool operator==(const ResultFilter&) const = default;
};

// Where a video's record comes from: a list of many (a search, a creator's uploads, a playlist,
// related videos) rounds its counts and shortens its description; the video's own details do not.
enum class RecordSource : uint8_t { Listing, Details };

inline constexpr size_t k_notice_limit = 8;
inline constexpr std::string_view k_default_profile = "profile:local";

// Known creators by every name they go by, for resolving many subscription entries at once.
class CreatorIndex {
public:
    CreatorIndex() = default;
    explicit CreatorIndex(const std::vector<Channel>& channels);
    // As Catalogue::find_creator, except that a creator's id or address wins over another's
    // handle of the same name.
    const Channel* find(std::string_view id_handle_or_link) const;
    // The same, with the name's creator_key already made.
    const Channel* find(std::string_view id_handle_or_link, std::string_view key) const;
    // The first creator in list order whose id or handle has the key (a creator_key).
    const Channel* first_with_key(std::string_view key) const;
    // Takes in the creators appended to the list since the last call, or the whole list anew after
    // any other change.
    void catch_up(const std::vector<Channel>& channels);

private:
    static constexpr size_t k_none = static_cast<size_t>(-1);
    // The first creator with the name as its id (or its id's address), and the first with it as
    // its handle.
    struct Named {
        size_t by_id = k_none;
        size_t by_handle = k_none;
    };

    const std::vector<Channel>* channels_ = nullptr;
    TextMap<std::string, Named> by_key_;
    AppendWatch watch_;
};

// A creator the Subscriptions page shows for an entry: its id when the catalogue knows it, else
// what the entry names (creator_key).
struct SubscribedCreator {
    std::string key;
    bool known = false;

    bool operator==(const SubscribedCreator&) const = default;
};

class Catalogue;

// What the Subscriptions page lists, kept while the subscriptions and the creators stay as they
// were; videos appended to the catalogue are added to the uploads as they come. A long library is
// read a step at a time (Catalogue::make_subscriptions_view): every subscription once for the
// creators, in order, then once for the names the uploads are told by.
struct SubscriptionsView {
    // The version of the subscriptions it is made from (EntryList::version).
    uint64_t subscriptions_version = 0;
    AppendWatch channels_seen;
    bool started = false;
    // The creators of the first `creators_read` subscriptions, each once; `listed` holds views of
    // their keys, which never move (the room for every creator is taken at the start).
    std::vector<SubscribedCreator> creators;
    size_t creators_read = 0;
    std::unordered_set<std::string_view> listed;
    // The names the first `names_read` subscriptions go by: views of the entries, and the handles
    // among them lower-cased (a handle is one name in any letter case).
    std::unordered_set<std::string_view> entries;
    std::unordered_set<std::string, TextHash, std::equal_to<>> handles;
    size_t names_read = 0;
    // Positions in the catalogue's videos, for the videos seen.
    AppendWatch videos_seen;
    std::vector<size_t> uploads;
    // Whether each creator seen among the videos is subscribed.
    TextMap<std::string, bool> subscribed_creators;

    // The catalogue's subscriptions and creators are those it was begun from; and every
    // subscription is read.
    bool begun_for(const Catalogue& catalogue) const;
    bool made_for(const Catalogue& catalogue) const;
};

class Catalogue {
public:
    std::vector<Video> videos;
    std::vector<Channel> channels;
    std::vector<Playlist> playlists;
    EntryList subscriptions;  // creator ids, handles or channel addresses
    EntryList queue;
    std::string profile{k_default_profile};
    std::vector<std::string> history;  // newest first: everything the history store shows
    std::optional<std::string> history_notice;
    // The notice is about a history file that could not be read, not about a save.
    bool history_recovery_needed = false;
    // Once the history store let older watches go to keep its file within its size limit: how
    // many watches it keeps.
    std::optional<size_t> history_kept;
    // Set while changes to the shared library are not reaching the disk (or a file was set aside).
    std::optional<std::string> library_notice;
    // Set when a part of the installation the program needs beside it is missing; Home and
    // Settings say so for the rest of the run.
    std::optional<std::string> install_notice;
    // Their files are still being read: the pages say so rather than that they are empty.
    bool library_loading = false;
    bool history_loading = false;
    Settings settings = default_settings();
    Route route;
    std::string search_text;
    double position = 0;
    bool playing = false;
    EntryList likes;
    // The videos `likes` was last listed against, in their order: the likes of videos appended
    // since are added without a walk of all. Any other change to the videos starts it again.
    AppendWatch likes_listed_for;
    std::map<std::string, bool> comment_likes;
    std::vector<std::string> notices;  // newest first
    // Which of the notices tell of a skip, and in which video: a skip belongs to its own video's
    // page. (Video id, notice.)
    std::vector<std::pair<std::string, std::string>> skip_notices;
    bool palette_open = false;
    std::string palette_text;
    SourceStatus source{"sample data", false};
    std::string search_query;
    std::vector<std::string> search_video_ids;
    std::vector<std::string> search_playlist_ids;
    std::vector<std::string> search_channel_ids;
    ResultFilter result_filter;
    std::string related_for;
    std::vector<std::string> related_ids;
    std::map<std::string, uint64_t> dislikes;
    std::map<std::string, std::string> community_thumbnails;
    // The videos whose record holds what their own details answer gave.
    std::set<std::string, std::less<>> detailed_video_ids;
    // The video ids of the last trending answer, in answer order. Until one arrives (offline,
    // on the sample catalogue) every known video stands in for it.
    std::optional<std::vector<std::string>> trending_ids;
    // The video for which no playable stream could be found.
    std::optional<std::string> unplayable_video;
    // The uploads of each creator whose page has been read, by creator id, in the page's order.
    std::map<std::string, std::vector<std::string>> channel_upload_ids;
    // Playlists and creators whose page could not be read or listed nothing, by id, until a
    // later page for the same id arrives.
    std::map<std::string, PageTrouble> playlist_trouble;
    std::map<std::string, PageTrouble> channel_trouble;
    // Videos whose watch page, or whose comments, could not be read, by video id, until a later
    // answer for the same video arrives.
    std::map<std::string, PageTrouble> video_trouble;
    std::map<std::string, PageTrouble> comments_trouble;
    bool home_loading = false;
    std::optional<std::string> home_error;
    bool search_loading = false;
    std::optional<std::string> search_error;

    static Catalogue empty() { return Catalogue{}; }

    // ---- lookups: the first record whose id equals the argument byte for byte ----
    const Video* find_video(std::string_view id) const;
    Video* find_video(std::string_view id);
    const Channel* find_channel(std::string_view id) const;
    Channel* find_channel(std::string_view id);
    const Playlist* find_playlist(std::string_view id) const;
    Playlist* find_playlist(std::string_view id);

    bool is_liked(std::string_view video_id) const;
    bool is_queued(std::string_view video_id) const;
    uint64_t like_count(const Video& video) const;  // the site's count plus the user's own like
    std::optional<uint64_t> dislike_count(std::string_view video_id) const;
    std::optional<std::string> subscription_entry(std::string_view channel_id) const;
    bool is_subscribed(std::string_view channel_id) const;
    // The known creator an id, handle or address names, in any of their forms; none when unknown.
    const Channel* find_creator(std::string_view id_handle_or_link) const;
    std::string thumbnail_for(const Video& video) const;

    // The uploads listed by the creator's page in its order, then the creator's other known videos.
    std::vector<const Video*> channel_uploads(std::string_view channel_id) const;
    std::vector<const Video*> history_videos() const;
    std::vector<const Video*> subscribed_videos() const;
    // Each subscribed creator once, in the order of the subscriptions: two entries naming one
    // creator show it once.
    const std::vector<SubscribedCreator>& subscribed_creators() const;
    // The same, read only as far as the first `count` creators (all of them when there are fewer):
    // the top of a long list without the rest.
    std::span<const SubscribedCreator> first_subscribed_creators(size_t count) const;
    // How many subscribed creators there are: exactly, once every subscription is read; at most
    // this until then.
    size_t subscribed_creators_at_most() const;
    // Whether subscribed_creators() and subscribed_videos() have read every subscription, as the
    // catalogue is now. make_subscriptions_view reads on, at most `reads` subscription reads (each
    // subscription is read twice), and answers the same; reads_left says how many remain.
    bool subscriptions_view_made() const;
    bool make_subscriptions_view(size_t reads) const;
    size_t subscriptions_view_reads_left() const;
    std::vector<const Video*> search_videos(std::string_view query) const;
    std::vector<const Video*> search_results(std::string_view query) const;
    std::vector<const Playlist*> search_playlists(std::string_view query) const;
    std::vector<const Channel*> search_channels(std::string_view query) const;
    // At most `most` of each: a page showing a few stops walking the known videos once it has them.
    std::vector<const Video*> up_next(std::string_view video_id, size_t most = SIZE_MAX) const;
    std::vector<const Video*> related_videos(std::string_view video_id, size_t most = SIZE_MAX) const;

    // Each non-empty id once, in order, whose creator is unknown or has no avatar yet.
    std::vector<std::string> channel_ids_wanting_avatar(std::span<const std::string> channel_ids) const;

    // ---- changes ----
    // A fresh record replaces a known one in place, keeping every value the fresh one lacks (an
    // empty text, a count of 0, no verified mark, the id for a handle, no creator, no segments,
    // comments or community title): an answer replaces only what it carries. A record from a
    // listing also keeps what the video's own details gave (views, likes, description, date);
    // newer details replace them.
    void upsert_video(Video video, RecordSource origin = RecordSource::Listing);
    // The list becomes the listing's records in its order (videos it lacks are no longer known);
    // a record also known before merges as upsert_video merges a listing's record.
    void replace_videos(std::vector<Video> listing);
    void upsert_channel(Channel channel);
    // A creator a listing shows only fills in what the known record lacks: the creator's own page
    // is the authority on the rest. Unknown, it is appended.
    void complete_channel(Channel found);
    void upsert_playlist(Playlist playlist);
    void ensure_channel(std::string_view id, std::string_view name);
    void set_channel_avatar_if_missing(std::string_view channel_id, std::string_view url);
    bool fill_channel_avatar(std::string_view channel_id, std::string_view channel_name, std::string_view url);
    void share_channel_avatars_by_name();

    void toggle_like(std::string_view video_id);
    void toggle_subscription(std::string_view channel_id);
    void record_history(std::string_view video_id);
    void set_history(const std::map<std::string, uint64_t>& watched_at_ms);
    void push_notice(std::string notice);
    // A notice that tells of a state (a save that keeps failing): told once when it begins or
    // changes, and taken off the notices, with the one it replaces, when the state ends. True when
    // the notice changed.
    bool follow_notice(std::optional<std::string>& told, std::optional<std::string> now);
    // A skip in the video, told once: the same notice for the same video adds no second row.
    void push_skip_notice(std::string_view video_id, std::string notice);
    // Takes the skip notices of every other video off the notices (of every video, for none).
    void keep_skip_notices_of(std::string_view video_id);

    // Every known creator by each of its names, following the creator list as it grows.
    const CreatorIndex& creators() const;
    // After an id or a handle changed in place: the indexes are made again when next asked, and
    // the likes are listed again.
    void forget_lookups();
    // After a creator's handle changed in place: what goes by creators' names is made again.
    void forget_creator_names() const;

private:
    // The list's own text of the first subscription naming the creator; valid until the list changes.
    std::optional<std::string_view> subscribed_entry(std::string_view channel_id) const;
    // The view, started again when the subscriptions or the creators changed since it was begun.
    SubscriptionsView& current_subscriptions_view() const;

    RecordIndex<Video> video_index_;
    RecordIndex<Channel> channel_index_;
    RecordIndex<Playlist> playlist_index_;
    LookupCache<CreatorIndex> creator_index_;
    LookupCache<SubscriptionsView> subscriptions_view_;
};

}  // namespace reko
