// The notes each request kind sends, in order, for the cases where a wrong order or a missing
// or extra note would mislead the app.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "fakes.h"
#include "tests/support/loopback_server.h"

namespace reko::test_fetch {
namespace {

using Notes = std::vector<std::string>;

ScriptedBackend named(std::string name) {
    ScriptedBackend b;
    b.name_text = std::move(name);
    return b;
}

// A cold start of yt-dlp can outlast the version check: live mode must not end for the session.
TEST(FetchWorkerStartUp, AVersionCheckThatTimedOutIsTriedAgainAtTheNextRequest) {
    auto probes = std::make_shared<int>(0);
    ScriptedBackend ytdlp = named("yt-dlp 2024.08.06");
    ytdlp.trending_answer = videos_page({video("t1")});
    FetchWorkerSetup setup = scripted_setup(std::nullopt, std::nullopt);
    setup.probe_ytdlp = [probes, ytdlp]() -> BackendResult<std::unique_ptr<Backend>> {
        if (++*probes == 1) return mavo::err(BackendError("timed out after 3 s", true));
        return std::unique_ptr<Backend>(std::make_unique<ScriptedBackend>(ytdlp));
    };
    auto notes = after_startup(run_worker(std::move(setup), {FetchRequest::trending(), FetchRequest::trending()}));
    EXPECT_EQ(*probes, 2);
    EXPECT_NE(std::ranges::find(notes, std::string("Log live backend ready: yt-dlp 2024.08.06")), notes.end());
    EXPECT_NE(std::ranges::find(notes, std::string("Feed [t1]")), notes.end());

    // Any other failure is final.
    *probes = 0;
    FetchWorkerSetup missing = scripted_setup(std::nullopt, std::nullopt);
    missing.probe_ytdlp = [probes]() -> BackendResult<std::unique_ptr<Backend>> {
        ++*probes;
        return mavo::err(BackendError("yt-dlp not runnable: not found"));
    };
    (void)run_worker(std::move(missing), {FetchRequest::trending(), FetchRequest::trending()});
    EXPECT_EQ(*probes, 1);
}

TEST(FetchWorkerStartUp, ReportsHowTheMainBackendWasChosen) {
    struct Case {
        const char* what;
        std::optional<ScriptedBackend> ytdlp;
        std::optional<ScriptedBackend> site;
        Notes expected;
    };
    const Case cases[] = {
        {"yt-dlp found",
         named("yt-dlp 2024.08.06"),
         std::nullopt,
         {"Log live backend ready: yt-dlp 2024.08.06", "Status connecting… not-live"}},
        {"video-site fallback",
         std::nullopt,
         named("no_botguard (metadata only)"),
         {"Log yt-dlp unavailable (yt-dlp not runnable: not found); falling back to sitekit",
          "Log live backend ready (fallback): no_botguard (metadata only)", "Status connecting… not-live"}},
        {"nothing",
         std::nullopt,
         std::nullopt,
         {"Log yt-dlp unavailable (yt-dlp not runnable: not found); falling back to sitekit",
          "Log live backend unavailable (no client); no live catalogue available", "Status offline not-live"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(run_worker(scripted_setup(c.ytdlp, c.site), {})), c.expected);
    }
}

// The results note says what failed, so the page can tell a failed search from one that found nothing.
TEST(FetchWorkerSearch, FailingBackendsStillEndWithOneEmptyResultsNote) {
    ScriptedBackend main;
    main.search_answer = mavo::err(failure("boom"));
    auto builds = std::make_shared<int>(0);
    auto notes = run_worker(scripted_setup(main, std::nullopt, builds),
                            {FetchRequest::search("lofi"), FetchRequest::playlist("PL1")});
    // The two requests run on threads of their own: each keeps its notes' order, and the one
    // failed build is told by whichever needed it first.
    const Notes all = after_startup(notes);
    const auto of = [&](std::string_view first, std::string_view second) {
        Notes out;
        for (const std::string& n : all)
            if (n.starts_with(first) || n.starts_with(second)) out.push_back(n);
        return out;
    };
    EXPECT_EQ(of("Log live Search", "SearchResults"),
              (Notes{"Log live Search(\"lofi\"): boom",
                     "SearchResults lofi videos=[] channels=[] playlists=[] failure=boom"}));
    EXPECT_EQ(of("Log playlist", "PageUnavailable"),
              (Notes{"Log playlist PL1: unavailable", "PageUnavailable playlist PL1: playlist not scripted"}));
    // A failed build is never retried.
    EXPECT_EQ(std::ranges::count(all, "Log sitekit enrichment unavailable (no client)"), 1);
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(*builds, 1);
}

TEST(FetchWorkerSearch, OnlyASearchNoSourceAnsweredCarriesAFailure) {
    struct Case {
        const char* what;
        std::optional<BackendResult<CataloguePage>> main_answer;  // none: no main backend
        std::optional<BackendResult<SearchItems>> site_answer;    // none: no video-site backend
        std::string results;
    };
    const Case cases[] = {
        {"main fails, enrichment fails", mavo::err(failure("boom")), mavo::err(failure("rate limited")),
         "SearchResults q videos=[] channels=[] playlists=[] failure=boom"},
        {"no yt-dlp, the video-site backend fails", std::nullopt, mavo::err(failure("rate limited")),
         "SearchResults q videos=[] channels=[] playlists=[] failure=rate limited"},
        {"nothing to ask", std::nullopt, std::nullopt,
         "SearchResults q videos=[] channels=[] playlists=[] failure=no catalogue source is available"},
        {"main found nothing, enrichment fails", videos_page({}), mavo::err(failure("rate limited")),
         "SearchResults q videos=[] channels=[] playlists=[]"},
        {"main fails, enrichment found nothing", mavo::err(failure("boom")), SearchItems{},
         "SearchResults q videos=[] channels=[] playlists=[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ScriptedBackend> main;
        if (c.main_answer) {
            main.emplace();
            main->search_answer = *c.main_answer;
        }
        std::optional<ScriptedBackend> site;
        if (c.site_answer) {
            site.emplace();
            site->search_answer = mavo::err(failure("site search down"));
            site->items_answer = *c.site_answer;
        }
        auto notes = after_startup(run_worker(scripted_setup(main, site), {FetchRequest::search("q")}));
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back(), c.results);
    }
}

TEST(FetchWorkerSearch, MissingAvatarsComeFromTheLiveAnswerByIdThenByName) {
    ScriptedBackend main;
    main.search_answer = videos_page({
        video("v1", "c1", "First"),
        video("v2", "c-unknown", "  Jazz HUB "),
        video("v3", "c1", "First", "own.png"),
        video("v4", "c-none", "Nobody"),
    });
    ScriptedBackend site;
    Channel creator;
    creator.id = "c1";
    creator.avatar_url = "channel.png";  // indexed after the videos: the video's avatar wins
    Playlist list;
    list.id = "PL1";
    site.items_answer = SearchItems{
        {video("live1", "c1", "First", "video.png"), video("live2", "c9", "jazz hub", "jazz.png")}, {creator}, {list}};
    auto notes = run_worker(scripted_setup(main, site), {FetchRequest::search("q")});
    ASSERT_EQ(after_startup(notes), (Notes{"Status live (sitekit) live",
                                           "SearchResults q videos=[v1, v2, v3, v4] channels=[c1] playlists=[PL1]"}));
    const auto& results = std::get<worker_note::SearchResults>(notes.back());
    EXPECT_EQ(results.videos[0].channel_avatar_url, "video.png");
    EXPECT_EQ(results.videos[1].channel_avatar_url, "jazz.png");
    EXPECT_EQ(results.videos[2].channel_avatar_url, "own.png");
    EXPECT_EQ(results.videos[3].channel_avatar_url, "");
}

TEST(FetchWorkerSearch, LiveVideosStandInForAnEmptyMainAnswer) {
    ScriptedBackend main;
    main.search_answer = videos_page({});
    ScriptedBackend site;
    site.items_answer = SearchItems{{video("live1")}, {}, {}};
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, site), {FetchRequest::search("q")})),
              (Notes{"Status live (sitekit) live", "SearchResults q videos=[live1] channels=[] playlists=[]"}));

    site.items_answer = mavo::err(failure("rate limited"));
    main.search_answer = videos_page({video("v1")});
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, site), {FetchRequest::search("q")})),
              (Notes{"Status live (sitekit) live", "Log search enrich: rate limited",
                     "SearchResults q videos=[v1] channels=[] playlists=[]"}));
}

TEST(FetchWorkerTrending, ComposesThePopularFeedWhenTheDedicatedOneIsEmpty) {
    ScriptedBackend main;
    main.trending_answer = videos_page({});
    main.popular = {
        {"news", videos_page({video("a"), video("b")})}, {"music", mavo::err(failure("music down"))},
        {"gaming", mavo::err(failure("gaming down"))},   {"technology", videos_page({video("b"), video("c")})},
        {"sports", mavo::err(failure("sports down"))},   {"science", mavo::err(failure("science down"))},
    };
    EXPECT_EQ(
        after_startup(run_worker(scripted_setup(main, std::nullopt), {FetchRequest::trending()})),
        (Notes{
            "Log sitekit enrichment unavailable (no client)",
            "Log popular seed \"music\": music down",
            "Log popular seed \"gaming\": gaming down",
            "Log popular seed \"sports\": sports down",
            "Log popular seed \"science\": science down",
            "Log dedicated trending endpoint retired — composed real popular feed (3 videos, view-sorted across 6 "
            "topics)",
            "Feed [a, b, c]",
            "Status live · popular live",
        }));
}

TEST(FetchWorkerTrending, PrefersTheEnrichmentBackendForTopics) {
    ScriptedBackend main;
    main.trending_answer = mavo::err(failure("retired"));
    main.popular = {{"news", videos_page({video("from-main")})}};
    ScriptedBackend site;
    site.popular = {{"news", videos_page({video("n1")})}, {"music", videos_page({video("m1"), video("m2")})}};
    auto notes = after_startup(run_worker(scripted_setup(main, site), {FetchRequest::trending()}));
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes.front(), "Log live Trending: retired");
    EXPECT_EQ(notes[notes.size() - 2], "Feed [n1, m1, m2]");
    EXPECT_EQ(notes.back(), "Status live · popular live");
}

TEST(FetchWorkerTrending, DedicatedFeedAndNoFeedAtAll) {
    ScriptedBackend main;
    main.trending_answer = videos_page({video("t1")});
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, std::nullopt), {FetchRequest::trending()})),
              (Notes{"Log sitekit enrichment unavailable (no client)", "Feed [t1]", "Status live · trending live"}));

    EXPECT_EQ(after_startup(run_worker(scripted_setup(std::nullopt, std::nullopt), {FetchRequest::trending()})),
              (Notes{"Log sitekit enrichment unavailable (no client)", "Status offline — no live data not-live"}));

    // Every topic empty or failing gives no feed either.
    main.trending_answer = videos_page({});
    main.popular = {{"news", videos_page({})}};
    auto notes = after_startup(run_worker(scripted_setup(main, std::nullopt), {FetchRequest::trending()}));
    EXPECT_EQ(notes.back(), "Status offline — no live data not-live");
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const std::string& n) { return n.rfind("Feed", 0) == 0; }),
              0);
}

// Broken output from the catalogue source must reach the window as what failed, not as "offline".
TEST(FetchWorkerTrending, NoFeedNamesTheFirstFailure) {
    struct Case {
        const char* what;
        std::optional<ScriptedBackend> main;
        std::string failure;
    };
    ScriptedBackend broken;
    broken.trending_answer = mavo::err(failure("yt-dlp JSON parse: unexpected end of input"));
    ScriptedBackend seeds_broken;
    seeds_broken.trending_answer = videos_page({});
    const Case cases[] = {
        {"the feed itself failed", broken, "yt-dlp JSON parse: unexpected end of input"},
        {"every topic failed", seeds_broken, "popular not scripted"},
        {"no backend at all", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto notes = run_worker(scripted_setup(c.main, std::nullopt), {FetchRequest::trending()});
        ASSERT_FALSE(notes.empty());
        const auto* status = std::get_if<worker_note::Status>(&notes.back());
        ASSERT_NE(status, nullptr);
        EXPECT_FALSE(status->live);
        EXPECT_EQ(status->failure, c.failure);
    }
}

TEST(FetchWorkerVideo, DetailsFollowTheStatusAndCommentsComeFromTheEnrichmentBackend) {
    ScriptedBackend main;
    main.related_answer = videos_page({video("r1"), video("r2")});
    main.video_answer = CataloguePage{catalogue_page::Video{video("v1")}};
    ScriptedBackend site;
    site.comments_answer = std::vector<Comment>{Comment{}, Comment{}};
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, site), {FetchRequest::video("v1")})),
              (Notes{"Status live (sitekit) live", "VideoDetails v1 related=[r1, r2]", "Comments v1 2"}));
}

TEST(FetchWorkerVideo, FailedDetailsDropTheRelatedListButCommentsAreStillFetched) {
    ScriptedBackend main;
    main.related_answer = videos_page({video("r1")});
    main.video_answer = mavo::err(failure("gone"));
    ScriptedBackend site;
    site.comments_answer = std::vector<Comment>{Comment{}};
    // The page says why it could not be read; what was known of the video stays.
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, site), {FetchRequest::video("v1")})),
              (Notes{"Log live Video(\"v1\"): gone", "PageUnavailable video v1: gone", "Comments v1 1"}));

    site.comments_answer = std::vector<Comment>{};
    main.video_answer = CataloguePage{catalogue_page::Video{video("v1")}};
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, site), {FetchRequest::video("v1")})),
              (Notes{"Status live (sitekit) live", "VideoDetails v1 related=[r1]"}));

    site.comments_answer = mavo::err(failure("comments off"));
    main.related_answer = mavo::err(failure("no related"));
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, site), {FetchRequest::video("v1")})),
              (Notes{"Log live Related(\"v1\"): no related", "Status live (sitekit) live", "VideoDetails v1 related=[]",
                     "Log comments: comments off", "PageUnavailable comments v1: comments off"}));

    // The site's own sentence stays marked as such, for the page to show as it is.
    site.comments_answer = mavo::err(BackendError::site_sentence("Comments are turned off."));
    main.video_answer = mavo::err(BackendError::site_sentence("Video unavailable"));
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, site), {FetchRequest::video("v1")})),
              (Notes{"Log live Video(\"v1\"): Video unavailable",
                     "PageUnavailable video v1: Video unavailable (the site's sentence)",
                     "Log comments: Comments are turned off.",
                     "PageUnavailable comments v1: Comments are turned off. (the site's sentence)"}));
}

// A row filled in for a list asks for the video alone: no related list, no comments.
TEST(FetchWorkerVideo, FactsAloneAskNeitherRelatedVideosNorComments) {
    ScriptedBackend main;
    main.related_answer = videos_page({video("r1")});
    main.video_answer = CataloguePage{catalogue_page::Video{video("v1")}};
    ScriptedBackend site;
    site.comments_answer = std::vector<Comment>{Comment{}};
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, site), {FetchRequest::video_facts("v1")})),
              (Notes{"Status live (sitekit) live", "VideoDetails v1 related=[]"}));

    main.video_answer = mavo::err(failure("gone"));
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, site), {FetchRequest::video_facts("v1")})),
              (Notes{"Log live Video(\"v1\"): gone"}));
}

TEST(FetchWorkerChannel, PageOrTheReasonThereIsNone) {
    ScriptedBackend main;
    Channel creator;
    creator.id = "c1";
    main.channel_answer = CataloguePage{catalogue_page::Channel{creator, {video("u1")}}};
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, std::nullopt), {FetchRequest::channel("c1")})),
              (Notes{"Status live (sitekit) live", "ChannelPage c1 [u1]"}));
    main.channel_answer = mavo::err(failure("channel: HTTP status 404 (NOT_FOUND)"));
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, std::nullopt), {FetchRequest::channel("c1")})),
              (Notes{"Log live Channel(\"c1\"): channel: HTTP status 404 (NOT_FOUND)",
                     "PageUnavailable channel c1: channel: HTTP status 404 (NOT_FOUND)"}));
    main.channel_answer = mavo::err(BackendError::site_sentence("This channel was removed."));
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, std::nullopt), {FetchRequest::channel("c1")})),
              (Notes{"Log live Channel(\"c1\"): This channel was removed.",
                     "PageUnavailable channel c1: This channel was removed. (the site's sentence)"}));
    main.channel_answer = CataloguePage{catalogue_page::Videos{}};
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, std::nullopt), {FetchRequest::channel("c1")})),
              (Notes{"PageUnavailable channel c1: the answer held no creator page"}));
    EXPECT_EQ(after_startup(run_worker(scripted_setup(std::nullopt, std::nullopt), {FetchRequest::channel("c1")})),
              (Notes{"PageUnavailable channel c1: no catalogue source is available"}));
}

TEST(FetchWorkerPlaylist, FallsBackToTheEnrichmentBackendAndTellsWhyWhenNeitherAnswers) {
    PlaylistPage page;
    page.playlist.id = "PL1";
    page.videos = {video("p1")};
    struct Case {
        const char* what;
        BackendResult<PlaylistPage> main_answer;
        BackendResult<PlaylistPage> site_answer;
        Notes expected;
        int site_builds;  // counting the main-backend probe's none
    };
    const Case cases[] = {
        {"main answers", page, mavo::err(failure("unused")), {"PlaylistPage PL1 [p1]"}, 0},
        {"enrichment answers", mavo::err(failure("cannot")), page, {"PlaylistPage PL1 [p1]"}, 1},
        {"neither",
         mavo::err(failure("cannot")),
         mavo::err(failure("playlist PL1: HTTP status 404")),
         {"Log playlist PL1: unavailable", "PageUnavailable playlist PL1: playlist PL1: HTTP status 404"},
         1},
        {"the site says it does not exist",
         mavo::err(failure("cannot")),
         mavo::err(BackendError::site_sentence("The playlist does not exist.")),
         {"Log playlist PL1: unavailable",
          "PageUnavailable playlist PL1: The playlist does not exist. (the site's sentence)"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBackend main;
        main.playlist_answer = c.main_answer;
        ScriptedBackend site;
        site.fetch_playlist_answer = c.site_answer;
        auto builds = std::make_shared<int>(0);
        EXPECT_EQ(after_startup(run_worker(scripted_setup(main, site, builds), {FetchRequest::playlist("PL1")})),
                  c.expected);
        EXPECT_EQ(*builds, c.site_builds);
    }
}

// An Invidious instance that serves bytes for every format.
test_support::LoopbackServer serving_instance(std::atomic<int>& hits) {
    return test_support::LoopbackServer([&hits](httplib::Server& s) {
        s.Get("/latest_version", [&hits](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = 206;
            res.set_content(std::string(2048, 'x'), "video/mp4");
        });
    });
}

TEST(FetchWorkerStream, UsesTheMainBackendsWebUrl) {
    ScriptedBackend main;
    PlaybackSource source;
    source.url = "https://cdn.test/v/1.mp4?sig=https://other.test/";
    source.quality = "1080p";
    source.has_audio = false;
    main.stream_answer = source;
    EXPECT_EQ(after_startup(run_worker(scripted_setup(main, std::nullopt), {FetchRequest::stream("v1")})),
              (Notes{"Log stream: 1080p video only [cdn.test]",
                     "Stream v1 https://cdn.test/v/1.mp4?sig=https://other.test/ 1080p silent"}));
}

TEST(FetchWorkerStream, FallsThroughToInvidiousWhenTheMainAnswerIsUnusable) {
    std::atomic<int> hits{0};
    auto instance = serving_instance(hits);
    PlaybackSource empty_url;
    PlaybackSource local_file;
    local_file.url = "file:///etc/passwd";
    struct Case {
        const char* what;
        BackendResult<PlaybackSource> main_answer;
    };
    const Case cases[] = {
        {"main fails", mavo::err(failure("no format"))},
        {"empty URL", empty_url},
        {"not a web URL", local_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBackend main;
        main.stream_answer = c.main_answer;
        auto setup = scripted_setup(main, std::nullopt);
        setup.hosts.invidious = {instance.url()};
        std::string url = instance.url("/latest_version?id=v1&itag=22&local=true");
        std::string host = instance.url().substr(7);
        EXPECT_EQ(after_startup(run_worker(std::move(setup), {FetchRequest::stream("v1")})),
                  (Notes{"Log stream: 720p video+audio [" + host + "]", "Stream v1 " + url + " 720p audio"}));
    }
}

TEST(FetchWorkerStream, NoSourceAtAllIsLoggedAndTold) {
    // The window must learn that no picture will come, or it waits for one for ever.
    EXPECT_EQ(after_startup(run_worker(scripted_setup(std::nullopt, std::nullopt), {FetchRequest::stream("v1")})),
              (Notes{"Log could not resolve a playable stream (no Invidious instance served bytes, and no direct URL "
                     "was available)",
                     "StreamUnavailable v1"}));
}

TEST(FetchWorkerStream, LogHostIsCutFromTheUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://cdn.test/a/b.mp4", "cdn.test"},
        {"https://cdn.test?next=https://other.test/x", "cdn.test"},
        {"http://127.0.0.1:8080/latest_version?id=x", "127.0.0.1:8080"},
        {"cdn.test/a.mp4", "stream"},
        {"https://user:pass@cdn.test/a.mp4", "cdn.test"},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(api::stream_log_host(url), host) << url;
}

// SponsorBlock, DeArrow and the dislike service on one loopback server, counting requests.
struct CommunityServer {
    std::atomic<int> segments{0};
    std::atomic<int> branding{0};
    std::atomic<int> votes{0};
    std::mutex mutex;
    std::set<std::string> agents;
    test_support::LoopbackServer server{[this](httplib::Server& s) {
        s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex);
            agents.insert(req.get_header_value("user-agent"));
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.Get("/api/skipSegments", [this](const httplib::Request&, httplib::Response& res) {
            ++segments;
            res.status = 404;
            res.set_content("Not Found", "text/plain");
        });
        s.Get("/api/branding", [this](const httplib::Request&, httplib::Response& res) {
            ++branding;
            res.set_content(R"({"titles":[{"title":"Community title","votes":3}],"thumbnails":[]})",
                            "application/json");
        });
        s.Get("/votes", [this](const httplib::Request&, httplib::Response& res) {
            ++votes;
            if (votes_stall.count() > 0) std::this_thread::sleep_for(votes_stall);
            res.set_content(R"({"likes":10})", "application/json");
        });
    }};
    // How long the dislike service takes to answer.
    std::chrono::milliseconds votes_stall{0};

    FetchWorkerSetup setup() {
        auto s = scripted_setup(std::nullopt, std::nullopt);
        s.hosts.sponsorblock = s.hosts.dearrow = s.hosts.dislikes = server.url();
        return s;
    }
};

// The three services are asked side by side, so their notes come in any order.
Notes sorted(Notes notes) {
    std::ranges::sort(notes);
    return notes;
}

TEST(FetchWorkerCommunity, AllThreeServicesEachSucceedOrFailOnTheirOwn) {
    CommunityServer services;
    Settings settings;
    EXPECT_EQ(sorted(after_startup(run_worker(services.setup(), {FetchRequest::community_data("v1", settings)}))),
              sorted(Notes{"Segments v1 []", "Branding v1 title=Community title thumbnail=-",
                           "Log Dislikes: no dislikes field in dislike-count response"}));
    EXPECT_EQ(services.agents, std::set<std::string>{"reko/0.1 (+mavo)"});
}

TEST(FetchWorkerCommunity, AServiceThatTimedOutIsNotAskedAgainForAWhile) {
    CommunityServer services;
    services.votes_stall = std::chrono::milliseconds(1500);
    FetchWorkerSetup setup = services.setup();
    setup.http_timeout = std::chrono::milliseconds(300);
    Settings settings;
    auto notes = after_startup(run_worker(std::move(setup), {FetchRequest::community_data("v1", settings),
                                                             FetchRequest::community_data("v2", settings)}));
    EXPECT_EQ(services.votes, 1) << "asked once, then resting";
    EXPECT_EQ(services.segments, 2);
    ASSERT_EQ(notes.size(), 6u);
    const auto count = [&](std::string_view prefix) {
        return std::ranges::count_if(notes, [&](const std::string& n) { return n.starts_with(prefix); });
    };
    EXPECT_EQ(count("Log Dislikes: timed out"), 1);
    EXPECT_EQ(count("Log Dislikes: not asked, it timed out recently"), 1);
    EXPECT_EQ(count("Segments v"), 2);
}

TEST(FetchWorkerCommunity, ASwitchedOffServiceIsNeverAsked) {
    struct Case {
        const char* what;
        Setting off;
        bool second_off;
        Setting also_off;
        int segments, branding, votes;
    };
    const Case cases[] = {
        {"SponsorBlock off", Setting::SponsorBlock, false, Setting::SponsorBlock, 0, 1, 1},
        {"DeArrow off", Setting::DeArrow, false, Setting::DeArrow, 1, 0, 1},
        {"both DeArrow parts off", Setting::DeArrowTitles, true, Setting::DeArrowThumbnails, 1, 0, 1},
        {"dislikes off", Setting::ReturnDislike, false, Setting::ReturnDislike, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommunityServer services;
        Settings settings;
        settings.set(c.off, false);
        if (c.second_off) settings.set(c.also_off, false);
        auto notes = after_startup(run_worker(services.setup(), {FetchRequest::community_data("v1", settings)}));
        EXPECT_EQ(services.segments, c.segments);
        EXPECT_EQ(services.branding, c.branding);
        EXPECT_EQ(services.votes, c.votes);
        EXPECT_EQ(notes.size(), static_cast<size_t>(c.segments + c.branding + c.votes));
    }

    // A request made without the user's settings asks nobody.
    CommunityServer services;
    FetchRequest bare;
    bare.kind = FetchKind::CommunityData;
    bare.text = "v1";
    EXPECT_TRUE(after_startup(run_worker(services.setup(), {bare})).empty());
    EXPECT_EQ(services.segments + services.branding + services.votes, 0);
}

}  // namespace
}  // namespace reko::test_fetch
