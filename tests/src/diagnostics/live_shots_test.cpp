// Live stills from fake live data: a scripted yt-dlp for the demo video, its stream and the
// playlist, an in-process video-site backend for the search, and loopback hosts for the clip
// and every picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "diagnostics/live_shots.h"
#include "fakes.h"
#include "tests/support/media/media_fixtures.h"
#include "tests/support/image_bytes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace reko::diagnostics {
namespace {

using namespace test;

const std::string k_demo(k_demo_video_id);
const std::string k_playlist = "PLjazzjazzjazz";

std::string image(uint8_t r, uint8_t g, uint8_t b, int width = 64, int height = 36) {
    auto bytes = test_support::encode_png(width, height, test_support::solid_rgba(width, height, r, g, b));
    return std::string(bytes.begin(), bytes.end());
}

// Thumbnails and avatars in distinct colours, so a look at a still tells them apart.
struct ImageHost {
    std::map<std::string, std::string> pictures = {
        {"/thumb/red.png", image(210, 40, 40)},     {"/thumb/green.png", image(40, 180, 60)},
        {"/thumb/blue.png", image(40, 80, 220)},    {"/thumb/yellow.png", image(230, 200, 40)},
        {"/avatar/alpha.png", image(250, 140, 0, 48, 48)}, {"/avatar/beta.png", image(150, 60, 200, 48, 48)},
    };
    test_support::LoopbackServer server{[this](httplib::Server& s) {
        for (const auto& [path, bytes] : pictures) {
            const std::string* body = &bytes;
            s.Get(path, [body](const httplib::Request&, httplib::Response& res) { res.set_content(*body, "image/png"); });
        }
    }};
    std::string url(std::string_view path) const { return server.url(path); }
};

struct LiveData {
    ImageHost images;
    ScriptedYtDlp ytdlp;
    FakeSite site;

    LiveData() {
        Video demo = video(k_demo, "Meadow in motion", k_alpha, "Alpha Films", 4200);
        demo.description = "A short clip.";
        ytdlp.videos[k_demo] = test::ytdlp_details_line(demo);
        ytdlp.channels[k_alpha] = test::ytdlp_channel_listing(
            test::channel(k_alpha, "Alpha Films", images.url("/avatar/alpha.png")), {});

        Video first = with(video("jjjjjjjjjj1", "Jazz piano lesson one", k_alpha, "Alpha Films", 1500), "/thumb/red.png");
        Video second = with(video("jjjjjjjjjj2", "Chords for beginners", k_beta, "Beta Keys", 820), "/thumb/green.png");
        second.channel_avatar_url = images.url("/avatar/beta.png");
        Playlist list;
        list.id = k_playlist;
        list.title = "Jazz piano course";
        list.channel_id = k_beta;
        list.channel_name = "Beta Keys";
        list.thumbnail_url = images.url("/thumb/blue.png");
        list.video_count = 2;
        site.items_answer = SearchItems{{first, second},
                                        {test::channel(k_beta, "Beta Keys", images.url("/avatar/beta.png"), 3100)},
                                        {list}};
        ytdlp.playlists[k_playlist] = test::ytdlp_playlist_listing(
            list, {with(video("ppppppppp01", "Lesson 1: voicings", k_beta, "Beta Keys"), "/thumb/yellow.png"),
                   with(video("ppppppppp02", "Lesson 2: walking bass", k_beta, "Beta Keys"), "/thumb/blue.png")});
    }

    Video with(Video v, std::string_view path) const {
        v.thumbnail_url = images.url(path);
        return v;
    }

    DiagnosticSources sources() const {
        DiagnosticSources s = test::offline_sources(ytdlp, test::factory_of(site));
        s.media_engine = media_test::quiet_engine;
        return s;
    }
};

bool is_png(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    return in.gcount() == 8 && std::string_view(magic, 8) == "\x89PNG\r\n\x1A\n";
}

// Copies the stills where a developer can look at them after the run.
void keep_for_review(const std::filesystem::path& folder) {
    const std::filesystem::path review = std::filesystem::temp_directory_path() / "reko-live-shots-review";
    std::filesystem::create_directories(review);
    for (const char* name : {"watch.png", "search.png", "home.png", "playlist.png"})
        std::filesystem::copy_file(folder / name, review / name, std::filesystem::copy_options::overwrite_existing);
}

TEST(LiveShots, WritesTheFourStillsFromLiveData) {
    media_test::ClipServer clips{{{"/clip.webm", media_test::moving_clip()}}};
    LiveData data;
    data.ytdlp.streams[k_demo] = test::ytdlp_stream_line(clips.url("/clip.webm"));
    test_support::TempDir dir;
    const std::filesystem::path folder = dir.path() / "shots" / "new";

    CapturedOutput captured;
    EXPECT_EQ(live_shots(data.sources(), captured.io(), folder.string(), "jazz piano"), 0) << captured.err();
    for (const char* name : {"watch.png", "search.png", "home.png", "playlist.png"})
        EXPECT_TRUE(is_png(folder / name)) << name;
    keep_for_review(folder);

    const std::string out = captured.out();
    for (const std::string& expected : std::vector<std::string>{
             "live-shots[watch]: metadata + rangeable stream for [aqz-KE-bpKQ]…\n"
             "  resolved mp4; avc1 stream; decoding a real frame via the media engine…\n"
             "  creator avatar: " + data.images.url("/avatar/alpha.png") + "\n"
             "reko: wrote shot to " + (folder / "watch.png").string() + "\n"
             "  wrote " + (folder / "watch.png").string() + "\n",
             "live-shots[search]: sitekit search for \"jazz piano\"…\n  2 videos, 1 playlists, 1 creators\n",
             "  fetched avatar for Alpha Films: " + data.images.url("/avatar/alpha.png") + "\n",
             "  prewarming 5 thumbnails + avatars…\n  images settled: 0 still pending\n",
             "  -- render-time channel-record state --\n",
             "     id=" + k_beta + " name=Beta Keys avatar=set store=DECODED\n",
             "  wrote " + (folder / "search.png").string() + "\n",
             "  wrote " + (folder / "home.png").string() + "\n",
             "live-shots[playlist]: fetching " + k_playlist + " via yt-dlp…\n",
             "  wrote " + (folder / "playlist.png").string() + " (2 videos)\n" + "live-shots: done (" + folder.string() + ")\n",
         }) {
        EXPECT_NE(out.find(expected), std::string::npos) << "missing:\n" << expected << "\nin:\n" << out;
    }
    EXPECT_EQ(captured.err(), "");
}

TEST(LiveShots, WithoutAStreamTheOtherStillsAreStillWritten) {
    LiveData data;
    data.ytdlp.playlists.clear();
    test_support::TempDir dir;
    CapturedOutput captured;
    EXPECT_EQ(live_shots(data.sources(), captured.io(), dir.path().string(), "jazz"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "watch.png"));
    EXPECT_TRUE(is_png(dir.path() / "search.png"));
    EXPECT_TRUE(is_png(dir.path() / "home.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "playlist.png"));
    EXPECT_EQ(captured.err(),
              "live-shots[watch]: no Invidious proxy served bytes and no direct URL resolved — skipped the watch still "
              "(reported honestly, not faked).\n"
              "live-shots[playlist]: no listed playlist resolved — skipping playlist still.\n");
}

TEST(LiveShots, AStillThatCannotBeWrittenEndsTheModeWithItsPathAndReason) {
    LiveData data;
    test_support::TempDir dir;
    // A plain file where a folder has to be made.
    std::ofstream(dir.path() / "taken") << "x";
    const std::filesystem::path folder = dir.path() / "taken" / "shots";
    CapturedOutput captured;
    EXPECT_EQ(live_shots(data.sources(), captured.io(), folder.string(), "jazz"), 1);
    const std::string err = captured.err();
    const std::string still = (folder / "search.png").string();
    EXPECT_NE(err.find("Error: \"could not write " + still + ": "), std::string::npos) << err;
    EXPECT_NE(err.find("could not be created: Not a directory"), std::string::npos) << err;
    EXPECT_EQ(captured.out().find("wrote"), std::string::npos) << captured.out();
}

TEST(LiveShots, SearchFailureOrNothingFoundSkipsTheSearchStills) {
    const struct {
        std::optional<BackendResult<SearchItems>> answer;
        std::string err_tail;
    } cases[] = {
        {mavo::err(BackendError("HTTP 503")), "live-shots[search]: sitekit search failed: HTTP 503\n"},
        {SearchItems{}, "live-shots[search]: empty result set — skipping search/home/playlist stills.\n"},
    };
    for (const auto& c : cases) {
        LiveData data;
        data.site.items_answer = c.answer;
        test_support::TempDir dir;
        CapturedOutput captured;
        EXPECT_EQ(live_shots(data.sources(), captured.io(), dir.path().string(), "jazz"), 0);
        EXPECT_TRUE(captured.err().ends_with(c.err_tail)) << captured.err();
        EXPECT_TRUE(captured.out().ends_with("live-shots: done (" + dir.path().string() + ")\n"));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST(LiveShots, WithoutALiveBackendTheModeEndsAfterTheWatchStill) {
    LiveData data;
    DiagnosticSources sources = data.sources();
    sources.live_backend = site_backend_unavailable();
    test_support::TempDir dir;
    CapturedOutput captured;
    EXPECT_EQ(live_shots(sources, captured.io(), dir.path().string(), "jazz"), 1);
    EXPECT_TRUE(captured.err().ends_with("Error: \"sitekit backend: no video-site client in this build\"\n"));
}

TEST(ShotsTheme, NamedByTheEnvironmentValue) {
    using mavo_ui::theme::Theme;
    EXPECT_EQ(shots_theme("light").window_background, Theme::light().window_background);
    EXPECT_EQ(shots_theme("high-contrast").window_background, Theme::high_contrast().window_background);
    EXPECT_EQ(shots_theme("Light").window_background, Theme::dark().window_background);
    EXPECT_EQ(shots_theme(std::nullopt).window_background, Theme::dark().window_background);
    EXPECT_NE(Theme::light().window_background, Theme::dark().window_background);
}

}  // namespace
}  // namespace reko::diagnostics
