/*
 * Implements the site backend over a mavo_site client that is built on its own executor pool. Each
 * query sends a call through on_runtime and maps the site's records into the app's Video, Channel,
 * Playlist and Comment models. Call errors, site refusals and answers with nothing in them each
 * become a different kind of BackendError. video, related and comments all read one watch answer
 * through video_details. video_details keeps the latest successful answer for a short time and
 * makes concurrent callers for the same id wait on a single call in flight. The backend::live free
 * functions hold the item-to-model conversions that every listing uses.
 */
#include "backend/live_backend.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "backend/site_pages.h"
#include "model/initials.h"
#include "model/text_format.h"
#include "platform/base/log.h"
#include "platform/base/text.h"

namespace reko {
namespace {

namespace page = catalogue_page;
using mavo_site::Item;

constexpr std::string_view k_log_target = "reko::api";
constexpr std::string_view k_unknown_creator = "Unknown";
constexpr std::string_view k_item_category = "Search";
constexpr std::string_view k_details_category = "Video";
// Opening a video asks for its details, related videos and comments one after the other.
constexpr std::chrono::seconds k_details_reuse{30};

template <class T>
BackendResult<T> failed(std::string text) {
    return mavo::err(BackendError(std::move(text)));
}

// Marks an answer that arrived but held nothing usable, so callers can tell it from a failed call.
template <class T>
BackendResult<T> empty_answer(std::string text) {
    return mavo::err(BackendError::empty_answer(std::move(text)));
}

// Passes the site's own refusal sentence through as the error.
template <class T>
BackendResult<T> site_says(const std::string& sentence) {
    return mavo::err(BackendError::site_sentence(sentence));
}

// A failed call as the backend reports it: the operation's prefix and the call's reason, marked
// as a time-out when the site took too long.
template <class T>
BackendResult<T> failed_call(std::string prefix, const mavo_site::CallError& error) {
    return mavo::err(BackendError(prefix + error.text, error.timed_out));
}

// Maps the site's audience kinds one to one; the trailing return covers any value outside the
// listed enumerators.
Audience audience_of(mavo_site::Audience audience) {
    switch (audience) {
        case mavo_site::Audience::Views:
            return Audience::Views;
        case mavo_site::Audience::Watching:
            return Audience::Watching;
        case mavo_site::Audience::Waiting:
            return Audience::Waiting;
    }
    return Audience::Views;
}

std::vector<Video> videos_from_items(const std::vector<mavo_site::VideoItem>& items, std::string_view images) {
    std::vector<Video> videos;
    videos.reserve(items.size());
    for (const auto& item : items) videos.push_back(backend::live::video_from_item(item, images));
    return videos;
}

// Mixed results keep only their videos; channels and playlists are dropped.
std::vector<Video> videos_only(const std::vector<Item>& items, std::string_view images) {
    std::vector<Video> videos;
    for (const Item& item : items) {
        if (const auto* v = std::get_if<mavo_site::VideoItem>(&item))
            videos.push_back(backend::live::video_from_item(*v, images));
    }
    return videos;
}

}  // namespace

namespace backend::live {

// Chooses the largest area, with width and height multiplied in 64 bits. Because of the >=, the
// last of equal areas wins. An empty list gives nullptr.
const mavo_site::Thumbnail* best_thumbnail(const std::vector<mavo_site::Thumbnail>& thumbnails) {
    const mavo_site::Thumbnail* best = nullptr;
    uint64_t best_area = 0;
    for (const auto& t : thumbnails) {
        uint64_t area = uint64_t(t.width) * t.height;
        if (!best || area >= best_area) {
            best = &t;
            best_area = area;
        }
    }
    return best;
}

std::string absolute_thumbnail(const std::vector<mavo_site::Thumbnail>& thumbnails) {
    const mavo_site::Thumbnail* best = best_thumbnail(thumbnails);
    if (!best) return {};
    if (best->url.rfind("//", 0) == 0) return "https://" + best->url.substr(2);
    return best->url;
}

Video video_from_item(const mavo_site::VideoItem& item, std::string_view images) {
    Video v;
    v.id = item.id;
    v.title = item.title;
    if (item.creator) {
        v.channel_id = item.creator->id;
        v.channel_name = item.creator->name;
        v.channel_avatar_url = absolute_thumbnail(item.creator->avatars);
    } else {
        // Without a creator, the channel id and avatar stay empty and only the name is filled.
        v.channel_name = std::string(k_unknown_creator);
    }
    // The channel seed follows the channel id, so it is empty when the creator is unknown.
    v.channel_seed = v.channel_id;
    v.views = item.views.value_or(0);
    v.audience = audience_of(item.audience);
    v.published = shown_date_text(item.published.value_or(""));
    v.duration = item.duration_seconds.value_or(0);
    v.description = item.description.value_or("");
    v.live = item.live;
    v.seed = item.id;
    // The thumbnail is built from the images host and the id, not from thumbnails listed on the
    // item.
    v.thumbnail_url = video_thumbnail_url(images, item.id);
    v.category = std::string(k_item_category);
    return v;
}

Channel channel_from_item(const mavo_site::ChannelItem& item) {
    Channel c;
    c.id = item.id;
    c.name = item.name;
    // A channel without a handle uses its id as the handle.
    c.handle = item.handle.value_or(item.id);
    c.subscribers = item.subscribers.value_or(0);
    c.verified = item.verified;
    c.description = item.description;
    c.seed = item.id;
    c.avatar_url = absolute_thumbnail(item.avatars);
    return c;
}

Playlist playlist_from_item(const mavo_site::PlaylistItem& item) {
    Playlist p;
    p.id = item.id;
    p.title = item.title;
    if (item.creator) {
        p.channel_id = item.creator->id;
        p.channel_name = item.creator->name;
    } else {
        p.channel_name = std::string(k_unknown_creator);
    }
    p.thumbnail_url = absolute_thumbnail(item.thumbnails);
    p.seed = item.id;
    p.video_count = item.video_count.value_or(0);
    return p;
}

std::vector<Comment> comments_from_items(const std::vector<mavo_site::CommentItem>& items) {
    std::vector<Comment> comments;
    // Only the first k_max_comments items are kept; the rest are dropped.
    size_t count = std::min(items.size(), k_max_comments);
    comments.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const auto& item = items[i];
        Comment c;
        c.author = item.author.value_or(std::string(k_unknown_creator));
        c.initials = initials(c.author);
        c.text = item.text;
        c.likes = item.likes.value_or(0);
        c.time_ago = item.published;
        c.pinned = item.pinned;
        c.hearted = item.hearted;
        // Reply counts above the uint32 maximum are clamped to it instead of wrapping.
        c.replies = static_cast<uint32_t>(std::min<uint64_t>(item.replies, std::numeric_limits<uint32_t>::max()));
        comments.push_back(std::move(c));
    }
    return comments;
}

}  // namespace backend::live

BackendResult<std::unique_ptr<LiveBackend>> LiveBackend::create(const BotguardProvider& botguard,
                                                                const ServiceHosts& hosts,
                                                                mavo_site::ClientSettings settings) {
    auto runtime = mavo_site::Executor::start(k_site_runtime_threads);
    if (!runtime)
        return failed<std::unique_ptr<LiveBackend>>(
            fmt::format("{} runtime: {}", k_site_runtime_short_name, runtime.error()));
    // The mode label depends only on whether the provider reports itself available.
    std::string_view mode = botguard.available() ? k_mode_streams : k_mode_metadata_only;
    // The configured site host overrides whatever site the given settings held.
    settings.site = hosts.site;
    // The client is built on the pool like every later call, so all its work happens there.
    auto client = (*runtime)->run([&settings] { return mavo_site::Client::build(settings); });
    if (!client)
        return failed<std::unique_ptr<LiveBackend>>(
            fmt::format("{} build: {}", k_site_client_short_name, client.error()));
    // The pool and the client move into the backend, which keeps the pool for every later call.
    return std::unique_ptr<LiveBackend>(new LiveBackend(std::move(*runtime), std::move(*client), mode, hosts.images));
}

BackendResult<std::unique_ptr<LiveBackend>> LiveBackend::new_metadata_only(const ServiceHosts& hosts,
                                                                           mavo_site::ClientSettings settings) {
    // Delegates to create with a NullBotguard as the provider, so the mode comes from that
    // provider's available().
    return create(NullBotguard{}, hosts, std::move(settings));
}

SiteBackendFactory live_site_backend(ServiceHosts hosts, mavo_site::ClientSettings settings) {
    // The factory holds its own copies of hosts and settings. Each call builds a fresh backend
    // with its own runtime, and a build failure comes back as the factory's error.
    return [hosts = std::move(hosts), settings = std::move(settings)]() -> BackendResult<std::unique_ptr<SiteBackend>> {
        auto backend = LiveBackend::new_metadata_only(hosts, settings);
        if (!backend) return mavo::err(backend.error());
        return std::unique_ptr<SiteBackend>(std::move(*backend));
    };
}

LiveBackend::LiveBackend(std::unique_ptr<mavo_site::Executor> runtime, mavo_site::Client client,
                         std::string_view mode_label, std::string images)
    : runtime_(std::move(runtime)),
      client_(std::make_unique<mavo_site::Client>(std::move(client))),
      mode_label_(mode_label),
      images_(std::move(images)) {}

// Answers from a short-lived single-entry cache, or joins a call already in flight for the same
// id, or makes the call itself. Opening a video asks for details, related videos and comments, and
// all three share one site request this way.
mavo_site::CallResult<mavo_site::VideoDetails> LiveBackend::video_details(std::string_view id) const {
    using Answer = mavo_site::CallResult<mavo_site::VideoDetails>;
    std::promise<Answer> answered;
    std::optional<std::shared_future<Answer>> pending;
    {
        std::lock_guard lock(held_mutex_);
        // A hit needs the same id and an answer younger than k_details_reuse. Only one answer is
        // held, so a successful call for another video replaces it.
        if (held_details_ && held_details_->id == id &&
            std::chrono::steady_clock::now() - held_details_->read_at < k_details_reuse)
            return held_details_->details;
        // Done under the lock, so only the first caller for an id registers its promise and asks
        // the site; any caller after it finds the shared future and waits.
        if (auto asking = asking_details_.find(id); asking != asking_details_.end())
            pending = asking->second;
        else
            asking_details_.emplace(std::string(id), answered.get_future().share());
    }
    if (pending) {
        mavo::log::debug(k_log_target, "waiting for the watch answer another call asked for",
                         {mavo::log::field("video", id)});
        // The wait happens outside the lock, so other ids are not blocked while this one is in
        // flight.
        return pending->get();
    }
    auto details = on_runtime([id](const mavo_site::Client& c) { return c.video_details(id); });
    {
        std::lock_guard lock(held_mutex_);
        // Only successes are cached; a failure reaches the current waiters but the next call asks
        // again.
        if (details) held_details_ = HeldDetails{std::string(id), std::chrono::steady_clock::now(), *details};
        // The entry is removed before the promise is fulfilled, so a caller arriving now either
        // hits the cache or starts a fresh call.
        asking_details_.erase(asking_details_.find(id));
    }
    // Waiters get the same result as this caller, error included.
    answered.set_value(details);
    return details;
}

BackendResult<CataloguePage> LiveBackend::search(std::string_view query) const {
    auto items = on_runtime([query](const mavo_site::Client& c) { return c.search(query); });
    if (!items) return failed_call<CataloguePage>("search: ", items.error());
    return CataloguePage(page::Videos{videos_only(*items, images_)});
}

BackendResult<CataloguePage> LiveBackend::video(std::string_view id) const {
    auto details = video_details(id);
    if (!details) return failed_call<CataloguePage>("video: ", details.error());
    // The refusal check comes before the empty check, so the site's sentence is what the page
    // shows.
    if (details->refusal) return site_says<CataloguePage>(*details->refusal);
    // An answer without the video's title or creator would blank what the page already knows.
    if (details->title.empty() && !details->creator)
        return empty_answer<CataloguePage>("video: the answer held no video");
    // The id comes from the request, not from the answer.
    Video v;
    v.id = std::string(id);
    v.title = details->title;
    if (details->creator) {
        v.channel_id = details->creator->id;
        v.channel_name = details->creator->name;
        v.channel_avatar_url = backend::live::absolute_thumbnail(details->creator->avatars);
    }
    v.channel_seed = v.channel_id;
    v.views = details->views.value_or(0);
    v.audience = audience_of(details->audience);
    v.published = shown_date_text(details->published.value_or(""));
    v.description = details->description;
    v.likes = details->likes.value_or(0);
    v.live = details->live;
    v.seed = v.id;
    v.thumbnail_url = backend::live::video_thumbnail_url(images_, v.id);
    v.category = std::string(k_details_category);
    return CataloguePage(page::Video{std::move(v)});
}

BackendResult<CataloguePage> LiveBackend::channel(std::string_view id) const {
    auto answer = on_runtime([id](const mavo_site::Client& c) { return c.channel_videos(id); });
    if (!answer) return failed_call<CataloguePage>("channel: ", answer.error());
    // Behind the site's age gate there is nothing to list; what it says is the reason.
    if (answer->gate) return failed<CataloguePage>("channel: " + *answer->gate);
    if (answer->refusal) return site_says<CataloguePage>(*answer->refusal);
    // Taken as the creator's page, an answer with nothing in it would blank what was known.
    if (answer->name.empty() && answer->videos.empty())
        return empty_answer<CataloguePage>("channel: the answer held no creator page");
    Channel creator;
    // The page waits on what it asked for. An answer naming another creator id (a moved
    // creator) is taken as the one asked for; asked by handle, the answer's id names the
    // creator and the handle asked for finds it.
    const bool asked_by_id = id.starts_with("UC") && backend::is_site_id(id);
    // Asked by "UCabc" with an answer naming "UCxyz", the creator keeps "UCabc". Asked by "@name",
    // it takes "UCxyz"; if the answer gives no id, the asked string is kept.
    creator.id = asked_by_id || answer->id.empty() ? std::string(id) : answer->id;
    creator.name = answer->name;
    creator.handle = answer->handle.value_or(creator.id);
    // Asked by handle, the answer's handle is kept only if creator_key matches it to the asked
    // one; otherwise the asked handle is kept so the page finds the creator.
    if (!asked_by_id && creator_key(creator.handle) != creator_key(id)) creator.handle = std::string(id);
    creator.subscribers = answer->subscribers.value_or(0);
    creator.verified = answer->verified;
    creator.description = answer->description;
    creator.seed = creator.id;
    creator.avatar_url = backend::live::absolute_thumbnail(answer->avatars);
    std::vector<Video> uploads = videos_from_items(answer->videos, images_);
    // The videos tab names no creator on its items: they are all the page's own.
    for (Video& upload : uploads) {
        // Uploads that already name a creator keep it.
        if (!upload.channel_id.empty()) continue;
        upload.channel_id = creator.id;
        upload.channel_seed = creator.id;
        // An empty page name leaves the fallback name that video_from_item set.
        if (!creator.name.empty()) upload.channel_name = creator.name;
        upload.channel_avatar_url = creator.avatar_url;
    }
    return CataloguePage(page::Channel{std::move(creator), std::move(uploads)});
}

BackendResult<CataloguePage> LiveBackend::related(std::string_view id) const {
    auto details = video_details(id);
    if (!details) return failed_call<CataloguePage>("related: ", details.error());
    if (details->refusal) return site_says<CataloguePage>(*details->refusal);
    return CataloguePage(page::Videos{videos_from_items(details->related, images_)});
}

BackendResult<CataloguePage> LiveBackend::trending() const {
    auto videos = on_runtime([](const mavo_site::Client& c) { return c.trending(); });
    if (!videos) return failed_call<CataloguePage>("trending: ", videos.error());
    return CataloguePage(page::Videos{videos_from_items(*videos, images_)});
}

BackendResult<std::vector<Comment>> LiveBackend::comments(std::string_view video_id) const {
    auto details = video_details(video_id);
    if (!details)
        return failed_call<std::vector<Comment>>(fmt::format("comments details {}: ", video_id), details.error());
    if (details->refusal) return site_says<std::vector<Comment>>(*details->refusal);
    // No comments section at all (a live stream) is no comments; one the creator turned off
    // says so in the site's words.
    if (!details->comments_token) {
        if (details->comments_message) return site_says<std::vector<Comment>>(*details->comments_message);
        return std::vector<Comment>{};
    }
    auto page =
        on_runtime([token = *details->comments_token](const mavo_site::Client& c) { return c.comments(token); });
    if (!page) return failed_call<std::vector<Comment>>(fmt::format("comments page {}: ", video_id), page.error());
    return backend::live::comments_from_items(*page);
}

BackendResult<CataloguePage> LiveBackend::popular_search(std::string_view topic) const {
    auto items = on_runtime([topic](const mavo_site::Client& c) { return c.search_most_viewed_this_week(topic); });
    if (!items) {
        // The topic is quoted in the error so blanks and odd characters stay visible.
        return failed_call<CataloguePage>(fmt::format("popular_search {}: ", mavo::text::debug_quote(topic)),
                                          items.error());
    }
    return CataloguePage(page::Videos{videos_only(*items, images_)});
}

BackendResult<SearchItems> LiveBackend::search_items(std::string_view query) const {
    auto items = on_runtime([query](const mavo_site::Client& c) { return c.search(query); });
    if (!items) return failed_call<SearchItems>("search_items: ", items.error());
    SearchItems out;
    // Each item is checked against the three kinds; any other kind of item is ignored.
    for (const Item& item : *items) {
        if (const auto* v = std::get_if<mavo_site::VideoItem>(&item))
            out.videos.push_back(backend::live::video_from_item(*v, images_));
        if (const auto* c = std::get_if<mavo_site::ChannelItem>(&item))
            out.channels.push_back(backend::live::channel_from_item(*c));
        if (const auto* p = std::get_if<mavo_site::PlaylistItem>(&item))
            out.playlists.push_back(backend::live::playlist_from_item(*p));
    }
    return out;
}

BackendResult<PlaylistPage> LiveBackend::fetch_playlist(std::string_view playlist_id) const {
    auto answer = on_runtime([playlist_id](const mavo_site::Client& c) { return c.playlist(playlist_id); });
    if (!answer) return failed_call<PlaylistPage>(fmt::format("playlist {}: ", playlist_id), answer.error());
    if (answer->refusal) return site_says<PlaylistPage>(*answer->refusal);
    if (answer->playlist.title.empty() && answer->videos.empty())
        return empty_answer<PlaylistPage>(fmt::format("playlist {}: the answer held no playlist", playlist_id));
    PlaylistPage out;
    out.playlist = backend::live::playlist_from_item(answer->playlist);
    // The page waits on the id it asked for, whatever id the answer names.
    out.playlist.id = out.playlist.seed = std::string(playlist_id);
    out.videos = videos_from_items(answer->videos, images_);
    // A playlist without its own thumbnail borrows the first video's.
    if (out.playlist.thumbnail_url.empty() && !out.videos.empty())
        out.playlist.thumbnail_url = out.videos.front().thumbnail_url;
    // The id list is collected from the videos after their conversion, in their order.
    out.playlist.video_ids = backend::live::collect_video_ids(out.videos);
    return out;
}

}  // namespace reko
