// The worker's side: start-up, then each request kind with its notes in a fixed order. Every
// failure becomes a Log note (or nothing, where a later step covers it); the worker never stops
// on a failed request.
//
// "reko-fetch" takes every request off the queue. The home listing and the community calls go
// to lanes of their own (lane.h), creator and playlist listings and the facts of rows on screen
// to the listing lane (listing_lane.h); streams, video details and searches it handles itself,
// one at a time, in the order of request_order.h. So a video's stream never waits for a
// community service or a creator's listing, and a search never waits for the home listing. The notes of one request
// keep their order; notes of requests handled on different threads may interleave.

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "backend/community.h"
#include "backend/invidious.h"
#include "backend/ytdlp.h"
#include "fetch/fetch_worker.h"
#include "fetch/lane.h"
#include "fetch/listing_lane.h"
#include "fetch/request_order.h"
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
constexpr std::string_view k_no_catalogue_reason = "no catalogue source is available";
constexpr std::string_view k_popular_label = "live · popular";
constexpr std::array<std::string_view, 6> k_popular_topics = {"news",       "music",  "gaming",
                                                              "technology", "sports", "science"};

// Jobs a community service's lane keeps waiting: enough for a few videos opened in a row.
constexpr size_t k_community_jobs_waiting = 4;

// Where one request's notes go, and the first failure met while handling it.
class Reply {
public:
    explicit Reply(mavo::channel::Sender<WorkerNote> notes) : notes_(std::move(notes)) {}

    // Nobody takes the notes any more: the app is gone, so the request is not worth handling.
    bool unheard() const { return notes_.is_closed(); }

    void send(WorkerNote n) {
        // A note the app can no longer take is dropped; the next receive ends the worker.
        (void)notes_.send(std::move(n));
    }
    void log(std::string text) { send(note::Log{std::move(text)}); }
    void status(std::string_view label, bool live) { send(note::Status{std::string(label), live}); }
    void backend_status(bool live) { live ? status(k_live_label, true) : status(k_no_live_data_label, false); }
    // The home page tells "no live data" from being offline by what failed.
    void no_live_data() { send(note::Status{std::string(k_no_live_data_label), false, first_failure_}); }

    void failed(std::string_view why) {
        if (first_failure_.empty()) first_failure_ = why;
    }
    void failed(const BackendError& error) {
        if (first_failure_.empty()) {
            first_failure_site_sentence_ = error.is_site_sentence();
            first_failure_answered_ = error.answered();
        }
        failed(error.message());
    }
    const std::string& first_failure() const { return first_failure_; }
    // The first failure was in what an answer said, not in reaching the source.
    bool first_failure_answered() const { return first_failure_answered_; }
    // A page the request could not fill says why: the first failure, in the site's own words
    // when it gave some.
    void page_unavailable(note::PageKind kind, std::string id) {
        send(note::PageUnavailable{kind, std::move(id),
                                   first_failure_.empty() ? std::string(k_no_catalogue_reason) : first_failure_,
                                   first_failure_site_sentence_});
    }

private:
    mavo::channel::Sender<WorkerNote> notes_;
    std::string first_failure_;
    bool first_failure_site_sentence_ = false;
    bool first_failure_answered_ = false;
};

// What the worker's threads share: the HTTP client and the backends. The catalogue thread and
// the home-feed lane call the backends at the same time; the lock guards which backends are
// held, never a call to one.
class Sources {
public:
    explicit Sources(FetchWorkerSetup setup) : setup_(std::move(setup)) {}

    // Before any other thread exists: the client, the main backend, the first status.
    void start(Reply& reply);

    const ServiceHosts& hosts() const { return setup_.hosts; }
    const backend::proxy::Budget& invidious_budget() const { return setup_.invidious_budget; }

    // The client, or the reason there is none.
    const mavo_net::http::Client* client() const { return client_ ? &*client_ : nullptr; }
    const std::string& client_error() const { return client_error_; }

    std::shared_ptr<const Backend> main() const {
        std::lock_guard lock(mutex_);
        return main_;
    }

    // Built on first need, once: a failed build is logged by the request that tried it.
    std::shared_ptr<const SiteBackend> enrichment(Reply& reply);
    // The main backend is the video-site backend, which also enriches: each page of the site
    // is asked of it once.
    bool one_site_backend() const {
        std::lock_guard lock(mutex_);
        return main_ && main_ == enrichment_;
    }

    // A cold start of yt-dlp can outlast the probe's limit: it is asked again at the next request.
    void probe_ytdlp_again(Reply& reply);

private:
    enum class Enrichment { NotTried, Available, Unavailable };

    FetchWorkerSetup setup_;
    std::optional<mavo_net::http::Client> client_;
    std::string client_error_;

    mutable std::mutex mutex_;
    std::shared_ptr<const Backend> main_;
    std::shared_ptr<const SiteBackend> enrichment_;
    Enrichment enrichment_state_ = Enrichment::NotTried;
    bool probe_again_ = false;
    bool probing_ = false;
};

void Sources::start(Reply& reply) {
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

    // Without its keeper no yt-dlp run can start, however it is installed; the window says so
    // once, here, rather than with each failed run.
    if (setup_.find_keeper && !setup_.find_keeper())
        reply.send(
            note::MissingPart{std::string(bounded_command::k_keeper_name), std::string(YtDlpBackend::k_program)});

    auto probed = setup_.probe_ytdlp ? setup_.probe_ytdlp()
                                     : BackendResult<std::unique_ptr<Backend>>(mavo::err(BackendError("no probe")));
    std::shared_ptr<const Backend> main;
    std::shared_ptr<const SiteBackend> site_main;
    if (probed) {
        main = std::move(*probed);
        reply.log(fmt::format("live backend ready: {}", main->name()));
    } else {
        probe_again_ = probed.error().timed_out();
        reply.log(fmt::format("yt-dlp unavailable ({}); falling back to {}", probed.error().message(),
                              k_site_client_short_name));
        auto site = setup_.build_site_backend ? setup_.build_site_backend() : site_backend_unavailable()();
        if (site) {
            site_main = std::move(*site);
            main = site_main;
            reply.log(fmt::format("live backend ready (fallback): {}", main->name()));
        } else {
            reply.log(
                fmt::format("live backend unavailable ({}); no live catalogue available", site.error().message()));
        }
    }
    {
        std::lock_guard lock(mutex_);
        main_ = main;
        // The video-site backend as the main one serves as the enrichment one too: a second one
        // would ask the site every question a second time.
        enrichment_ = site_main;
        enrichment_state_ = site_main ? Enrichment::Available : Enrichment::NotTried;
    }
    reply.status(main ? k_connecting_label : k_offline_label, false);
}

std::shared_ptr<const SiteBackend> Sources::enrichment(Reply& reply) {
    std::string failure;
    {
        // Held while building: a second thread that needs it waits for this one's build. A
        // build starts a thread pool and a client, no network call.
        std::lock_guard lock(mutex_);
        if (enrichment_state_ != Enrichment::NotTried) return enrichment_;
        auto built = setup_.build_site_backend ? setup_.build_site_backend() : site_backend_unavailable()();
        if (built) {
            enrichment_ = std::move(*built);
            enrichment_state_ = Enrichment::Available;
            return enrichment_;
        }
        enrichment_state_ = Enrichment::Unavailable;
        failure = built.error().message();
    }
    reply.log(fmt::format("{} enrichment unavailable ({})", k_site_client_short_name, failure));
    return nullptr;
}

void Sources::probe_ytdlp_again(Reply& reply) {
    {
        std::lock_guard lock(mutex_);
        // While one thread probes, the other goes on with the backend there is.
        if (!probe_again_ || probing_ || !setup_.probe_ytdlp) return;
        probing_ = true;
    }
    auto probed = setup_.probe_ytdlp();
    std::shared_ptr<const Backend> found;
    {
        std::lock_guard lock(mutex_);
        probing_ = false;
        if (probed) {
            probe_again_ = false;
            main_ = std::move(*probed);
            found = main_;
        } else {
            probe_again_ = probed.error().timed_out();
        }
    }
    if (found) {
        reply.log(fmt::format("live backend ready: {}", found->name()));
    } else {
        reply.log(fmt::format("yt-dlp still unavailable ({})", probed.error().message()));
    }
}

// ---- catalogue requests ----

std::optional<CataloguePage> fetch_from_backend(const Backend* main, Reply& reply, const CatalogueQuery& q) {
    if (!main) return std::nullopt;
    auto answer = main->fetch(q);
    if (!answer) {
        reply.log(fmt::format("live {}: {}", debug_string(q), answer.error().message()));
        reply.failed(answer.error());
        return std::nullopt;
    }
    return std::move(*answer);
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

void search(Sources& sources, Reply& reply, const std::string& text) {
    note::SearchResults results;
    results.query = text;
    bool answered = false;
    const auto main = sources.main();
    // One search of the site answers videos, creators and playlists at once.
    const bool one_search = sources.one_site_backend();
    if (!one_search) {
        if (auto answer = fetch_from_backend(main.get(), reply, query::Search{text})) {
            answered = true;
            if (auto* videos = std::get_if<page::Videos>(&*answer)) {
                reply.backend_status(true);
                results.videos = std::move(videos->videos);
            }
        }
    }
    if (const auto live = sources.enrichment(reply)) {
        auto items = live->search_items(text);
        if (!items) {
            reply.log(one_search ? fmt::format("live {}: {}", debug_string(CatalogueQuery(query::Search{text})),
                                               items.error().message())
                                 : fmt::format("search enrich: {}", items.error().message()));
            reply.failed(items.error().message());
        } else {
            answered = true;
            if (one_search) reply.backend_status(true);
            fill_missing_avatars(results.videos, *items);
            if (results.videos.empty()) results.videos = std::move(items->videos);
            results.channels = std::move(items->channels);
            results.playlists = std::move(items->playlists);
        }
    }
    // Empty lists with no answer behind them are a failure to show, not "nothing matched".
    if (!answered)
        results.failure = reply.first_failure().empty() ? std::string(k_no_catalogue_reason) : reply.first_failure();
    // Always sent, even empty: it is what ends the page's loading state.
    reply.send(std::move(results));
}

void trending(Sources& sources, Reply& reply) {
    const auto live = sources.enrichment(reply);
    const auto main = sources.main();
    if (auto answer = fetch_from_backend(main.get(), reply, query::Trending{})) {
        if (auto* videos = std::get_if<page::Videos>(&*answer); videos && !videos->videos.empty()) {
            reply.send(note::Feed{std::move(videos->videos)});
            reply.status(k_trending_label, true);
            return;
        }
    }
    const Backend* source = live ? static_cast<const Backend*>(live.get()) : main.get();
    if (source == nullptr) return reply.no_live_data();

    std::vector<std::vector<Video>> taken;
    for (std::string_view topic : k_popular_topics) {
        auto answer = source->popular_search(topic);
        if (!answer) {
            reply.log(fmt::format("popular seed {}: {}", mavo::text::debug_quote(topic), answer.error().message()));
            reply.failed(answer.error().message());
            continue;
        }
        if (auto* videos = std::get_if<page::Videos>(&*answer); videos && !videos->videos.empty()) {
            taken.push_back(std::move(videos->videos));
        }
    }
    if (taken.empty()) return reply.no_live_data();

    auto feed = api::dedupe_by_id(api::interleave_round_robin(std::move(taken)));
    reply.log(
        fmt::format("dedicated trending endpoint retired — composed real popular feed ({} videos, view-sorted "
                    "across {} topics)",
                    feed.size(), k_popular_topics.size()));
    reply.send(note::Feed{std::move(feed)});
    reply.status(k_popular_label, true);
}

void video(Sources& sources, Reply& reply, const std::string& id) {
    const auto main = sources.main();
    bool detailed = false;
    // The details first: when the page cannot be read, theirs is the reason the page gives. The
    // related list goes only with the details: without them it is not asked for.
    if (auto answer = fetch_from_backend(main.get(), reply, query::Video{id})) {
        if (auto* details = std::get_if<page::Video>(&*answer)) {
            std::vector<Video> related;
            if (auto listed = fetch_from_backend(main.get(), reply, query::Related{id})) {
                if (auto* videos = std::get_if<page::Videos>(&*listed)) related = std::move(videos->videos);
            }
            reply.backend_status(true);
            reply.send(note::VideoDetails{std::move(related), std::move(details->video)});
            detailed = true;
        }
    }
    // The watch page would otherwise show what it knew as if the video's page had been read.
    if (!detailed) reply.page_unavailable(note::PageKind::Video, id);
    // The video-site backend reads the related videos and the comments' address from the very answer
    // that just failed. An answer that came without the video may list related videos all the same:
    // the backend still holds it, so they cost no call. Any other failure would be asked again.
    if (!detailed && sources.one_site_backend()) {
        if (!main || !reply.first_failure_answered()) return;
        if (auto listed = main->fetch(query::Related{id})) {
            if (auto* videos = std::get_if<page::Videos>(&*listed); videos && !videos->videos.empty())
                reply.send(note::RelatedVideos{id, std::move(videos->videos)});
        }
        return;
    }
    if (const auto live = sources.enrichment(reply)) {
        auto comments = live->comments(id);
        if (!comments) {
            reply.log(fmt::format("comments: {}", comments.error().message()));
            reply.send(note::PageUnavailable{note::PageKind::Comments, id, comments.error().message(),
                                             comments.error().is_site_sentence()});
        } else if (!comments->empty()) {
            reply.send(note::Comments{id, std::move(*comments)});
        }
    }
}

// No related videos and no comments: the answer fills in a row, not a watch page.
void video_facts(Sources& sources, Reply& reply, const std::string& id) {
    const auto main = sources.main();
    if (auto answer = fetch_from_backend(main.get(), reply, query::Video{id})) {
        if (auto* details = std::get_if<page::Video>(&*answer)) {
            reply.backend_status(true);
            reply.send(note::VideoDetails{{}, std::move(details->video)});
        }
    }
}

void channel(Sources& sources, Reply& reply, const std::string& id) {
    const auto main = sources.main();
    if (auto answer = fetch_from_backend(main.get(), reply, query::Channel{id})) {
        if (auto* creator = std::get_if<page::Channel>(&*answer)) {
            reply.backend_status(true);
            reply.send(note::ChannelPage{std::move(creator->uploads), std::move(creator->channel)});
            return;
        }
        reply.failed("the answer held no creator page");
    }
    // The creator's page would otherwise show an empty list with no word why.
    reply.page_unavailable(note::PageKind::Channel, id);
}

void playlist(Sources& sources, Reply& reply, const std::string& id) {
    std::optional<PlaylistPage> found;
    std::optional<BackendError> failure;
    if (const auto main = sources.main()) {
        auto answer = main->playlist(id);
        if (answer)
            found = std::move(*answer);
        else
            failure = answer.error();
    }
    if (!found) {
        if (const auto live = sources.enrichment(reply)) {
            auto answer = live->fetch_playlist(id);
            if (answer)
                found = std::move(*answer);
            else
                failure = answer.error();
        }
    }
    if (!found) {
        reply.log(fmt::format("playlist {}: unavailable", id));
        // The playlist's page would otherwise wait for its videos for ever.
        return reply.send(note::PageUnavailable{note::PageKind::Playlist, id,
                                                failure ? failure->message() : std::string(k_no_catalogue_reason),
                                                failure && failure->is_site_sentence()});
    }
    reply.send(note::PlaylistPage{std::move(found->videos), std::move(found->playlist)});
}

void stream(Sources& sources, Reply& reply, const std::string& video_id) {
    struct Found {
        std::string url;
        std::string quality;
        bool has_audio = false;
    };
    std::optional<Found> found;
    if (const auto main = sources.main()) {
        auto source = main->resolve_stream(video_id);
        // Only a web address ever reaches the player.
        if (source && mavo_net::http::is_web_url(source->url)) {
            found = Found{std::move(source->url), std::move(source->quality), source->has_audio};
        }
    }
    if (!found) {
        if (auto proxied = backend::proxy::resolve_stream(sources.hosts(), video_id, sources.invidious_budget())) {
            found = Found{std::move(proxied->url), std::move(proxied->quality), proxied->has_audio};
        }
    }
    if (!found) {
        reply.log(
            "could not resolve a playable stream (no Invidious instance served bytes, and no direct URL was "
            "available)");
        // The window would otherwise wait for a picture for ever.
        return reply.send(note::StreamUnavailable{video_id});
    }
    reply.log(fmt::format("stream: {} {} [{}]", found->quality, found->has_audio ? "video+audio" : "video only",
                          api::stream_log_host(found->url)));
    reply.send(note::Stream{video_id, std::move(found->url), std::move(found->quality), found->has_audio});
}

void handle_catalogue(Sources& sources, Reply& reply, const FetchRequest& request) {
    sources.probe_ytdlp_again(reply);
    switch (request.kind) {
        case FetchKind::Search:
            return search(sources, reply, request.text);
        case FetchKind::Trending:
            return trending(sources, reply);
        case FetchKind::Video:
            return video(sources, reply, request.text);
        case FetchKind::VideoFacts:
            return video_facts(sources, reply, request.text);
        case FetchKind::Channel:
            return channel(sources, reply, request.text);
        case FetchKind::Playlist:
            return playlist(sources, reply, request.text);
        case FetchKind::Stream:
            return stream(sources, reply, request.text);
        case FetchKind::CommunityData:
            return;
    }
}

// ---- community services ----

// Asks one service about one video: its note, or the error's text.
using AskService = mavo::Result<WorkerNote> (*)(const mavo_net::http::Client&, const ServiceHosts&, const std::string&);

template <class T, class MakeNote>
mavo::Result<WorkerNote> as_note(mavo::Result<T> answer, MakeNote make_note) {
    if (!answer) return mavo::err(std::move(answer.error()));
    return make_note(std::move(*answer));
}

mavo::Result<WorkerNote> ask_sponsorblock(const mavo_net::http::Client& c, const ServiceHosts& hosts,
                                          const std::string& id) {
    return as_note(fetch_sponsor_segments(c, hosts, id), [&](std::vector<Segment> segments) {
        return WorkerNote(note::Segments{id, std::move(segments)});
    });
}

mavo::Result<WorkerNote> ask_dearrow(const mavo_net::http::Client& c, const ServiceHosts& hosts,
                                     const std::string& id) {
    return as_note(fetch_dearrow_branding(c, hosts, id), [&](DeArrowBranding branding) {
        return WorkerNote(note::Branding{id, std::move(branding)});
    });
}

mavo::Result<WorkerNote> ask_dislikes(const mavo_net::http::Client& c, const ServiceHosts& hosts,
                                      const std::string& id) {
    return as_note(fetch_dislike_count(c, hosts, id), [&](uint64_t count) {
        return WorkerNote(note::Dislikes{id, count});
    });
}

// One community service on a lane of its own: a slow service holds up neither the other two
// nor the catalogue, and the calls of one request all end within the client's time-out.
class CommunityService {
public:
    CommunityService(std::string_view name, bool CommunitySwitches::*allowed, AskService ask, std::string thread_name)
        : name_(name),
          allowed_(allowed),
          ask_(ask),
          lane_(Lane::start(std::move(thread_name), k_community_jobs_waiting)),
          resting_until_(std::make_shared<std::chrono::steady_clock::time_point>()) {}

    // Nothing when the user switched the service off: it never learns which video is watched.
    void offer(const FetchRequest& request, const std::shared_ptr<Sources>& sources,
               const mavo::channel::Sender<WorkerNote>& notes, const std::shared_ptr<RequestTicket>& ticket) {
        if (!(request.community.*allowed_)) return;
        lane_.offer([name = name_, ask = ask_, resting_until = resting_until_, sources, notes, video_id = request.text,
                     ticket] {
            Reply reply(notes);
            if (reply.unheard()) return;
            call(name, ask, *sources, reply, video_id, *resting_until);
        });
    }

private:
    // `resting_until` is touched only on the service's own lane. A service that timed out rests
    // for a while: each call to it would hold its lane for the whole time-out again.
    static void call(std::string_view name, AskService ask, const Sources& sources, Reply& reply,
                     const std::string& video_id, std::chrono::steady_clock::time_point& resting_until) {
        if (std::chrono::steady_clock::now() < resting_until) {
            return reply.log(fmt::format("{}: not asked, it timed out recently", name));
        }
        const mavo_net::http::Client* client = sources.client();
        auto answer = client ? ask(*client, sources.hosts(), video_id)
                             : mavo::Result<WorkerNote>(mavo::err(sources.client_error()));
        if (answer) return reply.send(std::move(*answer));
        if (answer.error().starts_with(mavo_net::http::kind_name(mavo_net::http::ErrorKind::TimedOut)))
            resting_until = std::chrono::steady_clock::now() + k_service_rest;
        reply.log(fmt::format("{}: {}", name, answer.error()));
    }

    std::string_view name_;
    bool CommunitySwitches::*allowed_;
    AskService ask_;
    Lane lane_;
    std::shared_ptr<std::chrono::steady_clock::time_point> resting_until_;
};

class CommunityServices {
public:
    CommunityServices(std::shared_ptr<Sources> sources, mavo::channel::Sender<WorkerNote> notes)
        : sources_(std::move(sources)), notes_(std::move(notes)) {}

    // The request is finished once the last of its service calls is done.
    void offer(const FetchRequest& request, RequestTicket ticket) {
        const auto shared_ticket = std::make_shared<RequestTicket>(std::move(ticket));
        sponsorblock_.offer(request, sources_, notes_, shared_ticket);
        dearrow_.offer(request, sources_, notes_, shared_ticket);
        dislikes_.offer(request, sources_, notes_, shared_ticket);
    }

private:
    std::shared_ptr<Sources> sources_;
    mavo::channel::Sender<WorkerNote> notes_;
    CommunityService sponsorblock_{"SponsorBlock", &CommunitySwitches::segments, ask_sponsorblock, "reko-sponsor"};
    CommunityService dearrow_{"DeArrow", &CommunitySwitches::branding, ask_dearrow, "reko-dearrow"};
    CommunityService dislikes_{"Dislikes", &CommunitySwitches::dislikes, ask_dislikes, "reko-dislikes"};
};

}  // namespace

namespace api {

void fetch_worker_main(mavo::channel::Receiver<FetchRequest> requests, mavo::channel::Sender<WorkerNote> notes,
                       FetchWorkerSetup setup, UnfinishedRequests unfinished) {
    auto sources = std::make_shared<Sources>(std::move(setup));
    {
        Reply startup(notes);
        sources->start(startup);
    }
    // The home listing is asked once at start and may run to its whole limit: it runs apart, so
    // the user's first search does not wait for it. A newer one replaces one still waiting.
    Lane home_feed = Lane::start("reko-feed", 1);
    CommunityServices community(sources, notes);
    ListingLane listings =
        ListingLane::start("reko-listing", k_fetch_request_capacity, [sources, notes](const FetchRequest& request) {
            Reply reply(notes);
            if (reply.unheard()) return;
            handle_catalogue(*sources, reply, request);
        });

    // Each request on this thread is handled to its end before the next is taken; a closed and
    // empty queue (the app is gone) ends the worker. The lanes finish what they hold and end
    // too; the last of them drops the backends and the client.
    std::deque<WaitingRequest> waiting;
    const auto take = [&](FetchRequest request) {
        listings.heard_of_page(request.page);
        RequestTicket ticket(unfinished);
        switch (lane_of(request.kind)) {
            case FetchLane::Catalogue:
                return waiting.push_back({std::move(request), std::move(ticket)});
            case FetchLane::Listing:
                return listings.offer({std::move(request), std::move(ticket)});
            case FetchLane::Community:
                return community.offer(request, std::move(ticket));
            case FetchLane::HomeFeed:
                return home_feed.offer([sources, notes, ticket = std::make_shared<RequestTicket>(std::move(ticket))] {
                    Reply reply(notes);
                    if (reply.unheard()) return;
                    sources->probe_ytdlp_again(reply);
                    trending(*sources, reply);
                });
        }
    };
    for (;;) {
        if (waiting.empty()) {
            auto first = requests.recv();
            if (!first) break;
            take(std::move(*first));
        }
        while (waiting.size() < k_fetch_request_capacity) {
            auto more = requests.try_recv();
            if (!more) break;
            take(std::move(*more));
        }
        auto next = take_next(waiting);
        if (!next) continue;
        Reply reply(notes);
        if (reply.unheard()) break;
        handle_catalogue(*sources, reply, next->request);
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
