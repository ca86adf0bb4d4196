// What the user asked for last, timed through the whole live road (the window's frame cycle,
// the fetch worker, a yt-dlp script on PATH, loopback services) while something nobody waits
// for stalls: the next video's stream while SponsorBlock, DeArrow and the dislike service stall
// on the last video's calls or while the last video's creator listing never answers, and a
// search while the home listing runs to its limit.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "bench/support/fake_ytdlp.h"
#include "commands/intent.h"
#include "platform/doc/document.h"
#include "platform/media/engine.h"
#include "platform/ui/widget/local_state.h"
#include "tests/support/app/app_fixture.h"
#include "tests/support/fake_program.h"
#include "tests/support/stalling_services.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace reko;
using namespace std::chrono_literals;
namespace ui = mavo_ui::widget;

constexpr auto k_patience = std::chrono::seconds(60);

// The user's folders in a private temporary one, for the benchmark's whole run.
void use_private_home(const test_support::TempDir& home) {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        ::setenv(name, home.path().c_str(), 1);
}

// The program's worker with every service on a closed loopback port and no Invidious.
FetchWorkerSetup closed_services() {
    FetchWorkerSetup setup = FetchWorkerSetup::standard();
    setup.hosts.site = setup.hosts.images = setup.hosts.sponsorblock = setup.hosts.dearrow =
        setup.hosts.dearrow_thumbnails = setup.hosts.dislikes = setup.hosts.demo_clip = "http://127.0.0.1:1";
    setup.hosts.invidious = {};
    return setup;
}

// The live window over `setup`: no video-site backend, the yt-dlp on PATH, a synthesized media engine.
RekoApp live_app(FetchWorkerSetup setup) {
    setup.build_site_backend = site_backend_unavailable();
    RekoApp app = RekoApp::create()
                      .start_live()
                      .with_fetch_spawner([setup] { return api::spawn_fetch_worker(setup); })
                      .with_viewport(1280, 800);
    app.player()->set_engine(media::engine::MediaEngine::new_synthesized());
    return app;
}

bool open_and_wait(RekoApp& app, mavo::doc::Document& doc, const std::string& id) {
    test_app::run_intents(app, doc, {Intent::OpenVideo{id}});
    return test_app::frames_until(app, doc, k_patience, [&](const RekoApp& a) { return a.stream_video() == id; });
}

// Arg 0: the services hang; 1: they are slow. Each iteration is a new window: the first video
// opened, the community calls under way, then the next video opened and timed.
void BM_NextVideoStreamWhileCommunityServicesStall(benchmark::State& state) {
    test_support::TempDir home;
    use_private_home(home);
    for (auto _ : state) {
        // Hanging: held past the benchmark's end; slow: answered just inside the client's 8 s
        // time-out, so no service is ever set aside as timed out.
        test_support::StallingServices services(state.range(0) == 0 ? std::chrono::milliseconds(300s) : 7500ms);
        test_support::FakeProgram ytdlp("yt-dlp", bench::ytdlp_answering_streams("http://127.0.0.1:1/stream.mp4"));
        FetchWorkerSetup setup = closed_services();
        setup.hosts.sponsorblock = setup.hosts.dearrow = setup.hosts.dislikes = services.url();

        mavo::doc::Document doc;
        RekoApp app = live_app(setup);
        if (!open_and_wait(app, doc, "first") || !services.wait_asked(1, k_patience)) {
            state.SkipWithError("the first video did not load");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!open_and_wait(app, doc, "next")) state.SkipWithError("the next video did not load");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        services.release();
    }
}
BENCHMARK(BM_NextVideoStreamWhileCommunityServicesStall)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// yt-dlp answering a video's details (by creator "UChangs") and its stream at once, and never
// answering a creator's listing; `asked` is made when a listing starts.
std::string hanging_listing_ytdlp_body(const std::string& stream_url, const std::string& asked) {
    return std::string(bench::k_ytdlp_last_argument) +
           "case \"$*\" in\n"
           "  --version) echo 2024.08.06; exit 0 ;;\n" +
           bench::ytdlp_stream_case(stream_url) + bench::ytdlp_details_case("A video", "UChangs") +
           "  */channel/*) : > '" + asked +
           "'; exec sleep 300 ;;\n"
           "  *) echo '{\"entries\":[]}' ;;\n"
           "esac\n";
}

// The first video's details name its creator, whose listing the window then asks for and which
// never answers; the next video is opened and timed to its stream.
void BM_NextVideoStreamWhileTheCreatorListingHangs(benchmark::State& state) {
    test_support::TempDir home;
    use_private_home(home);
    for (auto _ : state) {
        const std::filesystem::path asked = home.path() / "listing-asked";
        std::filesystem::remove(asked);
        test_support::FakeProgram ytdlp("yt-dlp",
                                        hanging_listing_ytdlp_body("http://127.0.0.1:1/stream.mp4", asked.string()));
        FetchWorkerSetup setup = closed_services();

        mavo::doc::Document doc;
        RekoApp app = live_app(setup);
        if (!open_and_wait(app, doc, "first") || !test_app::frames_until(app, doc, k_patience, [&](const RekoApp&) {
                return std::filesystem::exists(asked);
            })) {
            state.SkipWithError("the first video or its creator's listing did not start");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!open_and_wait(app, doc, "next")) state.SkipWithError("the next video did not load");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_NextVideoStreamWhileTheCreatorListingHangs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// yt-dlp whose home listing takes its whole 30 s limit, and whose searches answer at once.
std::string slow_home_ytdlp_body() {
    return "case \"$*\" in\n"
           "  --version) echo 2024.08.06; exit 0 ;;\n"
           "  */feed/trending*) exec sleep 30 ;;\n"
           "  *ytsearch*) printf '%s' '{\"entries\":[{\"id\":\"found01\",\"title\":\"Found\",\"channel\":\"Crew\","
           "\"channel_id\":\"UCcrew\",\"duration\":200,\"view_count\":5}]}' ;;\n"
           "  *) echo '{\"entries\":[]}' ;;\n"
           "esac\n";
}

// From Enter in the search field to the results on the page, the home listing still running.
void BM_SearchWhileTheHomeListingStalls(benchmark::State& state) {
    test_support::TempDir home;
    use_private_home(home);
    test_support::FakeProgram ytdlp("yt-dlp", slow_home_ytdlp_body());
    for (auto _ : state) {
        FetchWorkerSetup setup = closed_services();

        mavo::doc::Document doc;
        RekoApp app = live_app(setup);
        // The first frame asks for the home listing; the user searches a moment later.
        (void)test_app::frames_until(app, doc, 200ms, [](const RekoApp&) { return false; });
        const auto start = std::chrono::steady_clock::now();
        (void)ui::local_state::publish(*app.search_cell(), "road trip");
        test_app::run_intents(app, doc, {Intent::Search{}});
        if (!test_app::frames_until(app, doc, k_patience,
                                    [](const RekoApp& a) { return !a.state().search_video_ids.empty(); }))
            state.SkipWithError("the search did not finish");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_SearchWhileTheHomeListingStalls)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
