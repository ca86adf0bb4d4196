// The worker's side: start-up, then each request kind with its notes in a fixed order. Every
// failure becomes a Log note (or nothing, where a later step covers it); the worker never stops
// on a failed request.

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "backend/community.h"
#include "backend/invidious.h"
#include "fetch/fetch_worker.h"
#include "model/text_format.h"
#include "platform/base/text.h"
#include "platform/net/http.h"

namespace reko {
namespace {

namespace note = worker_note;
namespace page = catalogue_page;
namespace query = catalogue_query;

constexpr std::string_view k_connecting_label = "connecting…";
constexpr std::string_view k_offline_label = "offline";
constexpr std::string_view k_no_live_data_label = "offline — no live data";
constexpr std::chrono::minutes k_service_rest{3};
constexpr std::string_view k_trending_label = "live · trending";
constexpr std::string_view k_popular_label = "live · popular";
constexpr std::array<std::string_view, 6> k_popular_topics = {"news", "music", "gaming", "technology", "sports", "science"};

class Worker {
public:
    Worker(mavo::channel::Sender<WorkerNote> notes, FetchWorkerSetup setup)
        : notes_(std::move(notes)), setup_(std::move(setup)) {}

    void start();
    void handle(const FetchRequest& request);

private:
    enum class Enrichment { NotTried, Available, Unavailable };

    void send(WorkerNote n) {
        // A note the app can no longer take is dropped; the next receive ends the worker.
        (void)notes_.send(std::move(n));
    }
    void log(std::string text) { send(note::Log{std::move(text)}); }
    void send_status(std::string_view label, bool live) { send(note::Status{std::string(label), live}); }
    // The home page tells "no live data" from being offline by what failed.
    void send_no_live_data() { send(note::Status{std::string(k_no_live_data_label), false, last_failure_}); }
    void send_backend_status(bool live) {
        if (live) {
            send_status(k_live_label, true);
        } else {
            send_status(k_no_live_data_label, false);
        }
    }

    std::optional<CataloguePage> fetch_from_backend(const CatalogueQuery& q);
    const SiteBackend* ensure_enrichment();
    void probe_ytdlp_again();

    void community_data(const std::string& video_id, const CommunitySwitches& switches);
    void search(const std::string& text);
    void trending();
    void video(const std::string& id);
    void video_facts(const std::string& id);
    void channel(const std::string& id);
    void playlist(const std::string& id);
    void stream(const std::string& video_id);

    // One community service, asked only when the user allows it: its note, or a log line that
    // starts with the service's name. Without a client the call fails with the reason why.
    // A service that timed out rests for a while: each call to it would hold up the worker
    // for the whole time-out again.
    template <class Fetch, class MakeNote>
    void ask_service(bool allowed, std::string_view service, Fetch fetch, MakeNote make_note) {
        if (!allowed) return;
        const auto now = std::chrono::steady_clock::now();
        if (auto resting = resting_until_.find(service); resting != resting_until_.end() && now < resting->second) {
            log(fmt::format("{}: not asked, it timed out recently", service));
            return;
        }
        using Answer = decltype(fetch(std::declval<const mavo_net::http::Client&>()));
        Answer answer = client_ ? fetch(*client_) : Answer(mavo::err(client_error_));
        if (answer) {
            send(make_note(std::move(*answer)));
        } else {
            if (answer.error().starts_with(mavo_net::http::kind_name(mavo_net::http::ErrorKind::TimedOut)))
                resting_until_[service] = std::chrono::steady_clock::now() + k_service_rest;
            log(fmt::format("{}: {}", service, answer.error()));
        }
    }

    mavo::channel::Sender<WorkerNote> notes_;
    FetchWorkerSetup setup_;
    std::optional<mavo_net::http::Client> client_;
    std::string client_error_;
    std::unique_ptr<Backend> main_;
    std::unique_ptr<SiteBackend> enrichment_;
    Enrichment enrichment_state_ = Enrichment::NotTried;
    bool probe_again_ = false;
    // The first failure of the request in hand, for the status that reports it.
    std::string last_failure_;
    std::map<std::string_view, std::chrono::steady_clock::time_point> resting_until_;
};

void Worker::start() {
    auto client = mavo_net::http::blocking_client()
                      .user_agent(std::string(k_fetch_user_agent))
                      .timeout(setup_.http_timeout)
                      .max_body_bytes(setup_.max_body_bytes)
                      .build();
    if (client) {
        client_ = std::move(*client);
    } else {
        client_error_ = client.error().text;
    }

    auto probed = setup_.probe_ytdlp ? setup_.probe_ytdlp()
                                     : BackendResult<std::unique_ptr<Backend>>(mavo::err(BackendError("no probe")));
    if (probed) {
        main_ = std::move(*probed);
        log(fmt::format("live backend ready: {}", main_->name()));
    } else {
        // A cold start of yt-dlp can outlast the probe's limit: it is asked again at the next request.
        probe_again_ = probed.error().timed_out();
        log(fmt::format("yt-dlp unavailable ({}); falling back to {}", probed.error().message(), k_site_client_short_name));
        auto site = setup_.build_site_backend ? setup_.build_site_backend()
                                              : site_backend_unavailable()();
        if (site) {
            main_ = std::move(*site);
            log(fmt::format("live backend ready (fallback): {}", main_->name()));
        } else {
            log(fmt::format("live backend unavailable ({}); no live catalogue available", site.error().message()));
        }
    }
    enrichment_state_ = Enrichment::NotTried;
    send_status(main_ ? k_connecting_label : k_offline_label, false);
}

std::optional<CataloguePage> Worker::fetch_from_backend(const CatalogueQuery& q) {
    if (!main_) return std::nullopt;
    auto answer = main_->fetch(q);
    if (!answer) {
        log(fmt::format("live {}: {}", debug_string(q), answer.error().message()));
        last_failure_ = answer.error().message();
        return std::nullopt;
    }
    return std::move(*answer);
}

const SiteBackend* Worker::ensure_enrichment() {
    if (enrichment_state_ == Enrichment::NotTried) {
        auto built = setup_.build_site_backend ? setup_.build_site_backend() : site_backend_unavailable()();
        if (built) {
            enrichment_ = std::move(*built);
            enrichment_state_ = Enrichment::Available;
        } else {
            log(fmt::format("{} enrichment unavailable ({})", k_site_client_short_name, built.error().message()));
            enrichment_state_ = Enrichment::Unavailable;
        }
    }
    return enrichment_.get();
}

void Worker::probe_ytdlp_again() {
    if (!probe_again_ || !setup_.probe_ytdlp) return;
    auto probed = setup_.probe_ytdlp();
    if (!probed) {
        probe_again_ = probed.error().timed_out();
        log(fmt::format("yt-dlp still unavailable ({})", probed.error().message()));
        return;
    }
    probe_again_ = false;
    main_ = std::move(*probed);
    log(fmt::format("live backend ready: {}", main_->name()));
}

void Worker::handle(const FetchRequest& request) {
    if (request.kind != FetchKind::CommunityData) probe_ytdlp_again();
    switch (request.kind) {
    case FetchKind::CommunityData: return community_data(request.text, request.community);
    case FetchKind::Search: return search(request.text);
    case FetchKind::Trending: return trending();
    case FetchKind::Video: return video(request.text);
    case FetchKind::Channel: return channel(request.text);
    case FetchKind::Playlist: return playlist(request.text);
    case FetchKind::Stream: return stream(request.text);
    case FetchKind::VideoFacts: return video_facts(request.text);
    }
}

void Worker::community_data(const std::string& video_id, const CommunitySwitches& switches) {
    // A service the user switched off never learns which video is being watched.
    const ServiceHosts& hosts = setup_.hosts;
    ask_service(
        switches.segments, "SponsorBlock", [&](const auto& c) { return fetch_sponsor_segments(c, hosts, video_id); },
        [&](std::vector<Segment> segments) { return note::Segments{video_id, std::move(segments)}; });
    ask_service(
        switches.branding, "DeArrow", [&](const auto& c) { return fetch_dearrow_branding(c, hosts, video_id); },
        [&](DeArrowBranding branding) { return note::Branding{video_id, std::move(branding)}; });
    ask_service(
        switches.dislikes, "Dislikes", [&](const auto& c) { return fetch_dislike_count(c, hosts, video_id); },
        [&](uint64_t count) { return note::Dislikes{video_id, count}; });
}

// Videos of the main answer that lack a creator avatar borrow one from the live answer: by
// creator id first, then by folded creator name. The first entry for a key wins.
void fill_missing_avatars(std::vector<Video>& results, const SearchItems& live) {
    std::map<std::string, std::string> by_id;
    std::map<std::string, std::string> by_name;
    auto index = [&](const std::string& id, const std::string& name, const std::string& avatar) {
        if (avatar.empty()) return;
        if (!id.empty()) by_id.emplace(id, avatar);
        by_name.emplace(fold_case(name), avatar);
    };
    for (const Video& v : live.videos) index(v.channel_id, v.channel_name, v.channel_avatar_url);
    for (const Channel& c : live.channels) index(c.id, c.name, c.avatar_url);
    for (Video& v : results) {
        if (!v.channel_avatar_url.empty()) continue;
        if (auto it = by_id.find(v.channel_id); !by_id.empty() && it != by_id.end()) {
            v.channel_avatar_url = it->second;
        } else if (auto named = by_name.find(fold_case(v.channel_name)); !by_name.empty() && named != by_name.end()) {
            v.channel_avatar_url = named->second;
        }
    }
}

void Worker::search(const std::string& text) {
    note::SearchResults results;
    results.query = text;
    if (auto answer = fetch_from_backend(query::Search{text})) {
        if (auto* videos = std::get_if<page::Videos>(&*answer)) {
            send_backend_status(true);
            results.videos = std::move(videos->videos);
        }
    }
    if (const SiteBackend* live = ensure_enrichment()) {
        auto items = live->search_items(text);
        if (!items) {
            log(fmt::format("search enrich: {}", items.error().message()));
        } else {
            fill_missing_avatars(results.videos, *items);
            if (results.videos.empty()) results.videos = std::move(items->videos);
            results.channels = std::move(items->channels);
            results.playlists = std::move(items->playlists);
        }
    }
    // Always sent, even empty: it is what ends the page's loading state.
    send(std::move(results));
}

void Worker::trending() {
    last_failure_.clear();
    const SiteBackend* live = ensure_enrichment();
    if (auto answer = fetch_from_backend(query::Trending{})) {
        if (auto* videos = std::get_if<page::Videos>(&*answer); videos && !videos->videos.empty()) {
            send(note::Feed{std::move(videos->videos)});
            send_status(k_trending_label, true);
            return;
        }
    }
    const Backend* source = live ? static_cast<const Backend*>(live) : main_.get();
    if (source == nullptr) return send_no_live_data();

    std::vector<std::vector<Video>> taken;
    for (std::string_view topic : k_popular_topics) {
        auto answer = source->popular_search(topic);
        if (!answer) {
            log(fmt::format("popular seed {}: {}", mavo::text::debug_quote(topic), answer.error().message()));
            if (last_failure_.empty()) last_failure_ = answer.error().message();
            continue;
        }
        if (auto* videos = std::get_if<page::Videos>(&*answer); videos && !videos->videos.empty()) {
            taken.push_back(std::move(videos->videos));
        }
    }
    if (taken.empty()) return send_no_live_data();

    auto feed = api::dedupe_by_id(api::interleave_round_robin(std::move(taken)));
    log(fmt::format("dedicated trending endpoint retired — composed real popular feed ({} videos, view-sorted across {} "
                    "topics)",
                    feed.size(), k_popular_topics.size()));
    send(note::Feed{std::move(feed)});
    send_status(k_popular_label, true);
}

void Worker::video(const std::string& id) {
    std::vector<Video> related;
    if (auto answer = fetch_from_backend(query::Related{id})) {
        if (auto* videos = std::get_if<page::Videos>(&*answer)) related = std::move(videos->videos);
    }
    if (auto answer = fetch_from_backend(query::Video{id})) {
        if (auto* details = std::get_if<page::Video>(&*answer)) {
            send_backend_status(true);
            send(note::VideoDetails{std::move(related), std::move(details->video)});
        }
    }
    if (const SiteBackend* live = ensure_enrichment()) {
        auto comments = live->comments(id);
        if (!comments) {
            log(fmt::format("comments: {}", comments.error().message()));
        } else if (!comments->empty()) {
            send(note::Comments{id, std::move(*comments)});
        }
    }
}

// No related videos and no comments: the answer fills in a row, not a watch page.
void Worker::video_facts(const std::string& id) {
    if (auto answer = fetch_from_backend(query::Video{id})) {
        if (auto* details = std::get_if<page::Video>(&*answer)) {
            send_backend_status(true);
            send(note::VideoDetails{{}, std::move(details->video)});
        }
    }
}

void Worker::channel(const std::string& id) {
    if (auto answer = fetch_from_backend(query::Channel{id})) {
        if (auto* creator = std::get_if<page::Channel>(&*answer)) {
            send_backend_status(true);
            send(note::ChannelPage{std::move(creator->uploads), std::move(creator->channel)});
        }
    }
}

void Worker::playlist(const std::string& id) {
    std::optional<PlaylistPage> found;
    if (main_) {
        if (auto answer = main_->playlist(id)) found = std::move(*answer);
    }
    if (!found) {
        if (const SiteBackend* live = ensure_enrichment()) {
            if (auto answer = live->fetch_playlist(id)) found = std::move(*answer);
        }
    }
    if (!found) return log(fmt::format("playlist {}: unavailable", id));
    send(note::PlaylistPage{std::move(found->videos), std::move(found->playlist)});
}

void Worker::stream(const std::string& video_id) {
    struct Found {
        std::string url;
        std::string quality;
        bool has_audio = false;
    };
    std::optional<Found> found;
    if (main_) {
        auto source = main_->resolve_stream(video_id);
        // Only a web address ever reaches the player.
        if (source && mavo_net::http::is_web_url(source->url)) {
            found = Found{std::move(source->url), std::move(source->quality), source->has_audio};
        }
    }
    if (!found) {
        if (auto proxied = backend::proxy::resolve_stream(setup_.hosts, video_id, setup_.invidious_budget)) {
            found = Found{std::move(proxied->url), std::move(proxied->quality), proxied->has_audio};
        }
    }
    if (!found) {
        log("could not resolve a playable stream (no Invidious instance served bytes, and no direct URL was "
            "available)");
        // The window would otherwise wait for a picture for ever.
        return send(note::StreamUnavailable{video_id});
    }
    log(fmt::format("stream: {} {} [{}]", found->quality, found->has_audio ? "video+audio" : "video only",
                    api::stream_log_host(found->url)));
    send(note::Stream{video_id, std::move(found->url), std::move(found->quality), found->has_audio});
}

// The next request to handle: the oldest that is not community data, else the oldest. A
// video's details and stream never wait behind the community services of earlier videos.
std::optional<FetchRequest> next_request(mavo::channel::Receiver<FetchRequest>& requests, std::deque<FetchRequest>& waiting) {
    if (waiting.empty()) {
        auto first = requests.recv();
        if (!first) return std::nullopt;
        waiting.push_back(std::move(*first));
    }
    while (waiting.size() < k_fetch_request_capacity) {
        auto more = requests.try_recv();
        if (!more) break;
        waiting.push_back(std::move(*more));
    }
    auto chosen = std::ranges::find_if(waiting, [](const FetchRequest& r) { return r.kind != FetchKind::CommunityData; });
    if (chosen == waiting.end()) chosen = waiting.begin();
    FetchRequest request = std::move(*chosen);
    waiting.erase(chosen);
    return request;
}

}  // namespace

namespace api {

void fetch_worker_main(mavo::channel::Receiver<FetchRequest> requests, mavo::channel::Sender<WorkerNote> notes,
                       FetchWorkerSetup setup, UnfinishedRequests unfinished) {
    Worker worker(std::move(notes), std::move(setup));
    worker.start();
    // Each request is handled to its end before the next is taken; a closed and empty queue
    // (the app is gone) ends the worker, which drops its backends and client on the way out.
    std::deque<FetchRequest> waiting;
    while (auto request = next_request(requests, waiting)) {
        worker.handle(*request);
        if (unfinished) unfinished->fetch_sub(1);
    }
}

std::string stream_log_host(std::string_view url) {
    url = url.substr(0, url.find('?'));
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return "stream";
    url.remove_prefix(scheme_end + 3);
    url = url.substr(0, url.find('/'));
    // The host alone: never a user name or password written before it.
    if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    return std::string(url);
}

std::vector<Video> dedupe_by_id(std::vector<Video> videos) {
    std::set<std::string> seen;
    std::vector<Video> kept;
    kept.reserve(videos.size());
    for (Video& v : videos) {
        if (seen.insert(v.id).second) kept.push_back(std::move(v));
    }
    return kept;
}

}  // namespace api
}  // namespace reko
