// The whole live road in one process: a search and the opening of a video travel from the
// window through the fetch worker to every outside service and back into the model. Every
// service is a loopback fake and yt-dlp is a script first on PATH; nothing leaves the machine.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/reko_app.h"
#include "commands/intent.h"
#include "platform/base/log.h"
#include "platform/doc/document.h"
#include "platform/media/engine.h"
#include "platform/sys/bounded_command.h"
#include "platform/ui/widget/local_state.h"
#include "tests/support/app/app_fixture.h"
#include "tests/support/fake_program.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "road_setup.h"

namespace reko {
namespace {

namespace ui = mavo_ui::widget;

constexpr auto k_patience = std::chrono::seconds(20);
constexpr std::string_view k_found_id = "liveVideo01";

// SponsorBlock, DeArrow (answers and thumbnails), the dislike service, an Invidious instance and
// the stream itself, all on one server.
struct Services {
    std::atomic<int> invidious{0};
    test_support::LoopbackServer server{[this](httplib::Server& s) {
        s.Get("/api/skipSegments", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"([{"category":"sponsor","segment":[1.5,3.0],"votes":5}])", "application/json");
        });
        s.Get("/api/branding", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                R"({"titles":[{"title":"Community title","votes":3}],"thumbnails":[{"timestamp":4.5,"votes":2}]})",
                "application/json");
        });
        s.Get("/votes", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"likes":10,"dislikes":17})", "application/json");
        });
        s.Get(R"(/api/v1/.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++invidious;
            res.status = 503;
        });
    }};
};

// yt-dlp as a script: a search listing, a video's printed fields and a stream's printed fields,
// told apart by the arguments the backend passes.
std::string fake_ytdlp_body(const std::string& stream_url) {
    return "case \"$*\" in\n"
           "  --version) echo 2024.08.06; exit 0 ;;\n"
           "  *ytsearch*) printf '%s' '{\"entries\":[{\"id\":\"" +
           std::string(k_found_id) +
           "\",\"title\":\"Found on the road\",\"channel\":\"Road Crew\",\"channel_id\":\"UCroad\","
           "\"duration\":200,\"view_count\":5}]}' ;;\n"
           "  *'%(url)j'*) printf "
           "'\"%s\"\\t1280\\t720\\t30\\t\"720p\"\\t\"1280x720\"\\t\"mp4\"\\t\"avc1\"\\t\"mp4a\"\\n' '" +
           stream_url +
           "' ;;\n"
           "  *--print*) printf '\"%s\"\\t\"Found on the road\"\\t\"Road "
           "Crew\"\\t\"UCroad\"\\t\"@road\"\\t5\\t2\\t200\\t"
           "\"20240101\"\\t\"About it\"\\tfalse\\n' '" +
           std::string(k_found_id) +
           "' ;;\n"
           "  *) echo '{\"entries\":[]}' ;;\n"
           "esac\n";
}

// The enrichment backend answers comments only.
class CommentsOnly final : public SiteBackend {
public:
    std::string_view name() const override { return "comments-only"; }
    BackendResult<CataloguePage> search(std::string_view) const override { return none(); }
    BackendResult<CataloguePage> video(std::string_view) const override { return none(); }
    BackendResult<CataloguePage> channel(std::string_view) const override { return none(); }
    BackendResult<CataloguePage> related(std::string_view) const override { return none(); }
    BackendResult<CataloguePage> trending() const override { return none(); }
    BackendResult<std::vector<Comment>> comments(std::string_view) const override {
        return std::vector<Comment>{Comment{"Listener", "L", "Great road", 4, "2 days ago"}};
    }
    BackendResult<SearchItems> search_items(std::string_view) const override {
        return mavo::err(BackendError("offline"));
    }
    BackendResult<PlaylistPage> fetch_playlist(std::string_view) const override {
        return mavo::err(BackendError("offline"));
    }

private:
    static BackendResult<CataloguePage> none() { return mavo::err(BackendError("offline")); }
};

// The live window over `setup`, with the comments-only enrichment backend and a synthesized
// media engine, after a search for "road trip" typed and entered has ended its wait.
RekoApp searched_live_app(FetchWorkerSetup setup, mavo::doc::Document& doc) {
    setup.build_site_backend = []() -> BackendResult<std::unique_ptr<SiteBackend>> {
        return std::unique_ptr<SiteBackend>(std::make_unique<CommentsOnly>());
    };
    RekoApp app = test_app::live_app(std::move(setup));
    // The home listing, asked at start on a lane of its own, ends first, as it would before a
    // user types: its status would otherwise land before or after the search's.
    EXPECT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) { return !a.state().home_loading; }));
    // The search, as Enter with text in the search field starts it.
    EXPECT_TRUE(ui::local_state::publish(*app.search_cell(), "road trip").published);
    test_app::run_intents(app, doc, {Intent::Search{}});
    EXPECT_TRUE(
        test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) { return !a.state().search_loading; }));
    return app;
}

TEST(LiveRoad, ASearchAndAnOpenedVideoComeBackThroughEveryService) {
    Services services;
    const std::string stream_url = services.server.url("/stream/road.mp4");
    test_support::FakeProgram ytdlp("yt-dlp", fake_ytdlp_body(stream_url));

    FetchWorkerSetup setup = test_app::closed_services_setup();
    setup.hosts.sponsorblock = setup.hosts.dearrow = setup.hosts.dearrow_thumbnails = setup.hosts.dislikes =
        services.server.url();
    setup.hosts.invidious = {services.server.url()};
    setup.hosts.demo_clip = services.server.url("/clip.mp4");

    mavo::log::Capture capture;
    mavo::doc::Document doc;
    RekoApp app = searched_live_app(setup, doc);
    const Catalogue& m = app.state();
    EXPECT_EQ(m.search_query, "road trip");
    EXPECT_EQ(m.search_video_ids, std::vector<std::string>{std::string(k_found_id)});
    ASSERT_NE(m.find_video(k_found_id), nullptr);
    EXPECT_EQ(m.find_video(k_found_id)->title, "Found on the road");
    EXPECT_NE(m.find_channel("UCroad"), nullptr);
    EXPECT_TRUE(m.source.live);

    // Opening the found video brings everything the watch page shows, and its stream plays.
    test_app::run_intents(app, doc, {Intent::OpenVideo{std::string(k_found_id)}});
    EXPECT_EQ(m.route, Route::watch(std::string(k_found_id)));
    const bool arrived = test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        const Catalogue& s = a.state();
        const Video* v = s.find_video(k_found_id);
        return v && !v->sponsor.empty() && v->dearrow_title && s.dislike_count(k_found_id) && !v->comments.empty() &&
               !v->description.empty() && a.stream_video() == k_found_id;
    });
    ASSERT_TRUE(arrived);
    const Video& video = *m.find_video(k_found_id);
    EXPECT_EQ(video.sponsor, (std::vector<Segment>{Segment{SponsorCategory::Sponsor, 1.5, 3.0, 5}}));
    EXPECT_EQ(video.dearrow_title, "Community title");
    EXPECT_TRUE(m.community_thumbnails.at(std::string(k_found_id)).starts_with(services.server.url()));
    EXPECT_EQ(m.dislike_count(k_found_id), 17u);
    EXPECT_EQ(video.description, "About it");
    ASSERT_EQ(video.comments.size(), 1u);
    EXPECT_EQ(video.comments[0].text, "Great road");
    EXPECT_TRUE(m.playing);
    EXPECT_NE(app.player()->playback_state(), media::engine::PlaybackState::Idle);
    EXPECT_TRUE(app.player()->mpris_enabled());
    EXPECT_EQ(services.invidious.load(), 0) << "yt-dlp's own stream needs no proxy";

    // The worker's account of the stream names the loopback host it came from.
    const std::string host = api::stream_log_host(stream_url);
    bool stream_note = false;
    for (const mavo::log::Event& e : capture.events())
        if (e.message == "reko worker note" && !e.fields.empty() && e.fields[0].value.find(host) != std::string::npos)
            stream_note = true;
    EXPECT_TRUE(stream_note);
}

// yt-dlp failing and the video-site backend failing: the page says what failed, not that nothing
// matched.
TEST(LiveRoad, ASearchNoSourceCouldAnswerIsShownAsWhatFailed) {
    test_support::FakeProgram ytdlp("yt-dlp",
                                    "case \"$*\" in\n"
                                    "  --version) echo 2024.08.06; exit 0 ;;\n"
                                    "  *) echo 'ERROR: HTTP Error 429: Too Many Requests' >&2; exit 1 ;;\n"
                                    "esac\n");
    const FetchWorkerSetup setup = test_app::closed_services_setup();

    mavo::doc::Document doc;
    RekoApp app = searched_live_app(setup, doc);
    const Catalogue& m = app.state();
    EXPECT_TRUE(m.search_video_ids.empty());
    ASSERT_TRUE(m.search_error.has_value());
    EXPECT_NE(m.search_error->find("HTTP Error 429"), std::string::npos) << *m.search_error;
}

// A program copied without the keeper beside it cannot run yt-dlp, whatever is installed: the
// window says once which part is missing and the log warns, however many requests follow. With
// the keeper found, nothing is said.
TEST(LiveRoad, AMissingKeeperIsToldOnceInTheWindowAndLogged) {
    test_support::TempDir copied;  // holds the copied program and nothing else
    const struct {
        const char* name;
        std::filesystem::path built;
        size_t told;
    } cases[] = {
        {"no keeper beside it and none where the build put it", copied.path() / "build" / "reko-keeper", 1},
        {"the keeper where the build put it", bounded_command::built_keeper(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchWorkerSetup setup = test_app::closed_services_setup();
        setup.find_keeper = [program = copied.path() / "reko", built = c.built] {
            return bounded_command::keeper_for(program, built);
        };
        setup.probe_ytdlp = []() -> BackendResult<std::unique_ptr<Backend>> {
            return mavo::err(
                BackendError("yt-dlp not runnable: could not start yt-dlp: the helper keeper "
                             "(reko-keeper) is missing"));
        };

        mavo::log::Capture capture;
        mavo::doc::Document doc;
        // The home listing and a search: the worker has handled several requests.
        RekoApp app = searched_live_app(setup, doc);
        const std::optional<std::string> told =
            c.told ? std::optional<std::string>(
                         "Part of Reko's installation is missing: reko-keeper must sit beside "
                         "the reko program. Until it does, yt-dlp can't be used.")
                   : std::nullopt;
        EXPECT_EQ(app.state().install_notice, told);
        const auto events = capture.events();
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const mavo::log::Event& e) {
                                    return e.level == mavo::log::Level::Warn && e.target == "reko::app" &&
                                           std::any_of(e.fields.begin(), e.fields.end(), [](const auto& f) {
                                               return f.name == "part" && f.value == "reko-keeper";
                                           });
                                }),
                  static_cast<std::ptrdiff_t>(c.told));
    }
}

}  // namespace
}  // namespace reko
