// Live stills from fake live data: a scripted yt-dlp for the demo video, its stream and the
// playlist, an in-process video-site backend for the search, and loopback hosts for the clip
// and every picture.

#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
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

// The demo id is copied once into a std::string so it can be used as a map key and joined to other
// text.
const std::string k_demo(k_demo_video_id);
const std::string k_playlist = "PLjazzjazzjazz";

// Encodes a solid-colour PNG, 64x36 by default; the avatars below are made square at 48x48.
std::string image(uint8_t r, uint8_t g, uint8_t b, int width = 64, int height = 36) {
    auto bytes = test_support::encode_png(width, height, test_support::solid_rgba(width, height, r, g, b));
    return std::string(bytes.begin(), bytes.end());
}

// Thumbnails and avatars in distinct colours, so a look at a still tells them apart.
struct ImageHost {
    std::map<std::string, std::string> pictures = {
        {"/thumb/red.png", image(210, 40, 40)},
        {"/thumb/green.png", image(40, 180, 60)},
        {"/thumb/blue.png", image(40, 80, 220)},
        {"/thumb/yellow.png", image(230, 200, 40)},
        {"/avatar/alpha.png", image(250, 140, 0, 48, 48)},
        {"/avatar/beta.png", image(150, 60, 200, 48, 48)},
    };
    // `pictures` is declared before `server`, so it is already filled when the routes are
    // registered. Each route keeps a pointer to its map entry instead of a copy, and std::map
    // entries stay put while the map lives.
    test_support::LoopbackServer server{[this](httplib::Server& s) {
        for (const auto& [path, bytes] : pictures) {
            const std::string* body = &bytes;
            s.Get(path,
                  [body](const httplib::Request&, httplib::Response& res) { res.set_content(*body, "image/png"); });
        }
    }};
    std::string url(std::string_view path) const { return server.url(path); }
};

struct LiveData {
    ImageHost images;
    ScriptedYtDlp ytdlp;
    FakeSite site;

    // The script gives the demo video's details and its creator's page with the Alpha avatar. The
    // site's search returns two videos, one creator (Beta) and one playlist, and the playlist's
    // listing holds two more videos with their own thumbnails.
    LiveData() {
        Video demo = video(k_demo, "Meadow in motion", k_alpha, "Alpha Films", 4200);
        demo.description = "A short clip.";
        ytdlp.videos[k_demo] = test::ytdlp_details_line(demo);
        ytdlp.channels[k_alpha] =
            test::ytdlp_channel_listing(test::channel(k_alpha, "Alpha Films", images.url("/avatar/alpha.png")), {});

        // The first result carries no channel avatar, so its creator's avatar has to come from the
        // Alpha creator page; the second has its Beta avatar set directly.
        Video first =
            with(video("jjjjjjjjjj1", "Jazz piano lesson one", k_alpha, "Alpha Films", 1500), "/thumb/red.png");
        Video second = with(video("jjjjjjjjjj2", "Chords for beginners", k_beta, "Beta Keys", 820), "/thumb/green.png");
        second.channel_avatar_url = images.url("/avatar/beta.png");
        Playlist list;
        list.id = k_playlist;
        list.title = "Jazz piano course";
        list.channel_id = k_beta;
        list.channel_name = "Beta Keys";
        list.thumbnail_url = images.url("/thumb/blue.png");
        list.video_count = 2;
        site.items_answer = SearchItems{
            {first, second}, {test::channel(k_beta, "Beta Keys", images.url("/avatar/beta.png"), 3100)}, {list}};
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
        // The media engine is swapped for the quiet test engine on every set of sources this
        // fixture hands out.
        s.media_engine = media_test::quiet_engine;
        return s;
    }
};

bool is_png(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    // A file shorter than the eight-byte PNG signature fails through gcount before any comparison
    // is made.
    return in.gcount() == 8 && std::string_view(magic, 8) == "\x89PNG\r\n\x1A\n";
}

// How many pixels of a PNG are clearly of the colour, within a tolerance a decoder's rounding needs.
size_t pixels_of_colour(const std::filesystem::path& path, uint8_t r, uint8_t g, uint8_t b) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return 0;
    // RGB output drops any alpha channel, so each pixel is exactly three bytes and a row stride of
    // 0 means tightly packed rows.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0;
    size_t count = 0;
    // Each channel may be off by up to 39, which absorbs decoder and scaling rounding without
    // matching unrelated colours.
    auto near = [](uint8_t got, uint8_t want) { return std::abs(int(got) - int(want)) < 40; };
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        if (near(pixels[i], r) && near(pixels[i + 1], g) && near(pixels[i + 2], b)) ++count;
    return count;
}

// yt-dlp's calls for one creator's page.
size_t creator_page_calls(const ScriptedYtDlp& ytdlp, const std::string& channel_id) {
    size_t calls = 0;
    for (const auto& args : *ytdlp.calls)
        if (!args.empty() && args.back().find("/channel/" + channel_id) != std::string::npos) ++calls;
    return calls;
}

TEST(LiveShots, WritesTheFourStillsFromLiveData) {
    media_test::ClipServer clips{{{"/clip.webm", media_test::moving_clip()}}};
    LiveData data;
    data.ytdlp.streams[k_demo] = test::ytdlp_stream_line(clips.url("/clip.webm"));
    test_support::TempDir dir;
    // The nested folder does not exist yet, so the mode has to create it before writing.
    const std::filesystem::path folder = dir.path() / "shots" / "new";

    CapturedOutput captured;
    EXPECT_EQ(live_shots(data.sources(), captured.io(), folder.string(), "jazz piano"), 0) << captured.err();
    for (const char* name : {"watch.png", "search.png", "home.png", "playlist.png"})
        EXPECT_TRUE(is_png(folder / name)) << name;
    // The demo's creator is asked for once, although the avatar repair needs it again.
    EXPECT_EQ(creator_page_calls(data.ytdlp, k_alpha), 1u);

    const std::string out = captured.out();
    // Each expected piece may appear anywhere in the output, so the order between pieces is not
    // checked; within a piece, lines must be consecutive.
    for (const std::string& expected : std::vector<std::string>{
             "live-shots[watch]: metadata + rangeable stream for [aqz-KE-bpKQ]…\n"
             "  resolved mp4; avc1 stream; decoding a real frame via the media engine…\n"
             "  creator avatar: " +
                 data.images.url("/avatar/alpha.png") +
                 "\n"
                 "reko: wrote shot to " +
                 (folder / "watch.png").string() +
                 "\n"
                 "  wrote " +
                 (folder / "watch.png").string() + "\n",
             "live-shots[search]: sitekit search for \"jazz piano\"…\n  2 videos, 1 playlists, 1 creators\n",
             "  fetched avatar for Alpha Films: " + data.images.url("/avatar/alpha.png") + "\n",
             "  prewarming 5 thumbnails + avatars…\n  images settled: 0 still pending\n",
             "  -- render-time channel-record state --\n",
             "     id=" + k_beta + " name=Beta Keys avatar=set store=DECODED\n",
             "  wrote " + (folder / "search.png").string() + "\n",
             "  wrote " + (folder / "home.png").string() + "\n",
             "live-shots[playlist]: fetching " + k_playlist + " via yt-dlp…\n",
             "  wrote " + (folder / "playlist.png").string() + " (2 videos)\n" + "live-shots: done (" +
                 folder.string() + ")\n",
         }) {
        EXPECT_NE(out.find(expected), std::string::npos) << "missing:\n" << expected << "\nin:\n" << out;
    }
    EXPECT_EQ(captured.err(), "");
}

// The watch still is there to show a real decoded picture of the stream: a clip of pure red
// pictures leaves its red in the player's place.
TEST(LiveShots, TheWatchStillShowsTheDecodedPicture) {
    media_test::ClipServer clips{{{"/red.webm", media_test::red_clip()}}};
    LiveData data;
    data.ytdlp.streams[k_demo] = test::ytdlp_stream_line(clips.url("/red.webm"));
    // An empty search result skips the search, home and playlist stills, so only the watch still
    // is made.
    data.site.items_answer = SearchItems{};
    test_support::TempDir dir;
    CapturedOutput captured;
    EXPECT_EQ(live_shots(data.sources(), captured.io(), dir.path().string(), "jazz"), 0) << captured.err();
    ASSERT_TRUE(is_png(dir.path() / "watch.png"));
    // The player is some 990 x 560 pixels at this size; most of it shows the picture.
    EXPECT_GT(pixels_of_colour(dir.path() / "watch.png", 255, 0, 0), 200'000u);
}

// A stream that gives no picture makes no watch still: the run says so, writes the others and
// ends with the status of a run without a picture.
TEST(LiveShots, WithoutAPictureTheWatchStillIsNotWrittenAndTheRunFails) {
    media_test::ClipServer clips{{{"/clip.webm", media_test::moving_clip()}}};
    LiveData data;
    // The stream address points at a path the clip server does not serve, so the engine gets no
    // picture.
    data.ytdlp.streams[k_demo] = test::ytdlp_stream_line(clips.url("/missing.webm"));
    data.ytdlp.playlists.clear();
    DiagnosticSources sources = data.sources();
    // The engine run is cut to five seconds to limit how long the test waits for a picture that
    // never comes.
    sources.engine_run = std::chrono::seconds(5);
    test_support::TempDir dir;
    CapturedOutput captured;
    // Status 3 is the no-picture outcome, while the other stills are still written.
    EXPECT_EQ(live_shots(sources, captured.io(), dir.path().string(), "jazz"), 3);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "watch.png"));
    EXPECT_TRUE(is_png(dir.path() / "search.png"));
    EXPECT_TRUE(is_png(dir.path() / "home.png"));
    EXPECT_TRUE(captured.err().starts_with("live-shots[watch]: the media engine gave no picture of the stream"))
        << captured.err();
    EXPECT_NE(captured.err().find("— watch still not written.\n"), std::string::npos) << captured.err();
    EXPECT_EQ(captured.out().find("wrote " + (dir.path() / "watch.png").string()), std::string::npos);
}

// Creators without an avatar: only the five with the most results are asked for, so a search of
// many creators costs five yt-dlp runs at most.
TEST(LiveShots, TheAvatarRepairAsksForTheFiveCreatorsWithTheMostResults) {
    LiveData data;
    data.ytdlp.playlists.clear();
    std::vector<Video> results;
    // Result counts per creator are 1, 3, 2, 1, 1, 1, 1. The top five are "three" (3) and "two"
    // (2), then three of the five creators with one result; the expected set takes "one", "four"
    // and "five", the first of the tied creators in result order.
    const std::vector<std::pair<std::string, int>> creators = {
        {"UCone1111111111111111111", 1}, {"UCthree333333333333333333", 3}, {"UCtwo22222222222222222222", 2},
        {"UCfour444444444444444444", 1}, {"UCfive555555555555555555", 1},  {"UCsix66666666666666666666", 1},
        {"UCseven77777777777777777", 1},
    };
    int n = 0;
    for (const auto& [id, count] : creators)
        for (int i = 0; i < count; ++i)
            results.push_back(video(fmt::format("video{:06}", n++), "A video", id, "Maker " + id));
    data.site.items_answer = SearchItems{results, {}, {}};
    test_support::TempDir dir;
    CapturedOutput captured;
    EXPECT_EQ(live_shots(data.sources(), captured.io(), dir.path().string(), "jazz"), 0) << captured.err();
    std::vector<std::string> asked;
    for (const auto& [id, count] : creators)
        if (creator_page_calls(data.ytdlp, id) > 0) asked.push_back(id);
    EXPECT_EQ(asked, (std::vector<std::string>{"UCone1111111111111111111", "UCthree333333333333333333",
                                               "UCtwo22222222222222222222", "UCfour444444444444444444",
                                               "UCfive555555555555555555"}));
}

// No stream is set, so there is no watch still, yet the run ends with 0. The cleared playlist
// listing leaves no playlist still either.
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
    // Nothing counts as written; the failed still ends the mode with status 1 before any "wrote"
    // line.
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
        // Both a failed search and an empty one end with 0 and "done", and leave the folder with
        // nothing in it.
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
    // Without a live backend the mode ends with status 1 and the backend's error text.
    EXPECT_EQ(live_shots(sources, captured.io(), dir.path().string(), "jazz"), 1);
    EXPECT_TRUE(captured.err().ends_with("Error: \"sitekit backend: no video-site client in this build\"\n"));
}

TEST(ShotsTheme, NamedByTheEnvironmentValue) {
    using mavo_ui::theme::Theme;
    EXPECT_EQ(shots_theme("light").window_background, Theme::light().window_background);
    EXPECT_EQ(shots_theme("high-contrast").window_background, Theme::high_contrast().window_background);
    // Theme names are matched exactly: "Light", like no value at all, falls back to the dark
    // theme.
    EXPECT_EQ(shots_theme("Light").window_background, Theme::dark().window_background);
    EXPECT_EQ(shots_theme(std::nullopt).window_background, Theme::dark().window_background);
    // The two themes' backgrounds must differ, or the fallback checks above could not tell dark
    // from light.
    EXPECT_NE(Theme::light().window_background, Theme::dark().window_background);
}

}  // namespace
}  // namespace reko::diagnostics
