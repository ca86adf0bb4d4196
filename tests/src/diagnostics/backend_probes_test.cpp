// The backend probes against a scripted yt-dlp, an in-process video-site backend and a loopback
// image host: the lines each prints, on which stream, and the status it ends with.

#include <gtest/gtest.h>

#include "diagnostics/backend_probes.h"
#include "fakes.h"
#include "tests/support/image_bytes.h"
#include "tests/support/loopback_server.h"

namespace reko::diagnostics {
namespace {

using namespace test;

// Takes the Video by value and moves the URL in, so a freshly built video can be given a thumbnail
// in one expression.
Video with_thumb(Video v, std::string url) {
    v.thumbnail_url = std::move(url);
    return v;
}

// Builds the scripted yt-dlp for the successful probe, with a two-video search listing. The first
// video's description ("four", length 4) and its 9 likes are set after the listing is made, so
// only its details answer carries them. Only the first video gets a details answer. The k_alpha
// channel listing has an avatar, four uploads and no banner.
ScriptedYtDlp film_search() {
    ScriptedYtDlp ytdlp;
    Video first = with_thumb(video("aaaaaaaaaaa", "First film", k_alpha, "Alpha Films", 1200),
                             "https://i.test/vi/aaaaaaaaaaa/hq.jpg?sqp=signed");
    Video second = video("bbbbbbbbbbb", "Second film", k_beta, "Beta", 7);
    ytdlp.search_json = test::ytdlp_listing({first, second});
    first.description = "four";
    first.likes = 9;
    ytdlp.videos[first.id] = test::ytdlp_details_line(first);
    Channel alpha = test::channel(k_alpha, "Alpha Films", "https://i.test/a.jpg", 5000);
    std::vector<Video> uploads;
    // Produces the ids upload00000 to upload00003, eleven characters each like the other video
    // ids.
    for (int i = 0; i < 4; ++i)
        uploads.push_back(video(fmt::format("upload{:05}", i), fmt::format("Upload {}", i), "", ""));
    ytdlp.channels[k_alpha] = test::ytdlp_channel_listing(alpha, uploads);
    return ytdlp;
}

TEST(YtDlpProbe, PrintsSearchDetailsAndCreatorAndWarnsOfAMissingBanner) {
    CapturedOutput captured;
    const int status = probe_ytdlp(test::offline_sources(film_search()), captured.io(), "short \"film\"");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(captured.out(),
              "probe-ytdlp: backend = yt-dlp 2024.08.06\n"
              "probe-ytdlp: searching the video site for \"short \\\"film\\\"\" …\n"
              "  2 REAL results from the video site:\n"
              "   1. [aaaaaaaaaaa] First film — Alpha Films (1200 views)\n"
              "        thumb=https://i.test/vi/aaaaaaaaaaa/hq.jpg\n"
              "   2. [bbbbbbbbbbb] Second film — Beta (7 views)\n"
              "        thumb=http://127.0.0.1:9/vi/bbbbbbbbbbb/hqdefault.jpg\n"
              "\n"
              "probe-ytdlp: video_details [aaaaaaaaaaa] …\n"
              "  title=First film channel=Alpha Films views=1200 likes=9 desc_len=4\n"
              "  thumb=http://127.0.0.1:9/vi/aaaaaaaaaaa/hqdefault.jpg\n"
              "\n"
              "probe-ytdlp: channel [UCaaaaaaaaaaaaaaaaaaaaaa] …\n"
              "  Alpha Films (5000 subscribers, verified=false); 4 uploads\n"
              "  avatar_url = https://i.test/a.jpg\n"
              "  banner_url = <none>\n"
              "    upload [upload00000] Upload 0 — thumb=http://127.0.0.1:9/vi/upload00000/hqdefault.jpg\n"
              "    upload [upload00001] Upload 1 — thumb=http://127.0.0.1:9/vi/upload00001/hqdefault.jpg\n"
              "    upload [upload00002] Upload 2 — thumb=http://127.0.0.1:9/vi/upload00002/hqdefault.jpg\n");
    // Progress lines and warnings go to stderr and results go to stdout, so each stream is checked
    // separately.
    EXPECT_EQ(captured.err(),
              "probe-ytdlp: constructing the yt-dlp backend…\n"
              "probe-ytdlp: WARNING — channel avatar/banner url missing.\n");
}

// A program that cannot run and a failed details call both end with status 1. A search that parses
// to nothing ends with 2. Only the tail of stderr is compared, because the earlier progress lines
// are the same in every case.
TEST(YtDlpProbe, EndsWithTheStatusOfEachFailure) {
    ScriptedYtDlp missing;
    missing.installed = false;
    ScriptedYtDlp empty;
    empty.search_json = test::ytdlp_listing({});
    ScriptedYtDlp no_details = film_search();
    // With the details answers cleared, the search still succeeds but the details call fails. That
    // ends the probe, and the expected text shows the failure wrapped in BackendError.
    no_details.videos.clear();
    const struct {
        const char* name;
        ScriptedYtDlp ytdlp;
        int status;
        std::string err_tail;
    } cases[] = {
        {"no program", missing, 1, "Error: \"yt-dlp backend: yt-dlp not runnable: No such file or directory\"\n"},
        {"no results", empty, 2, "probe-ytdlp: EMPTY result set — reached yt-dlp but nothing parsed.\n"},
        {"failed details end the mode with the backend error", no_details, 1,
         "Error: BackendError(\"yt-dlp failed: ERROR: no answer\")\n"},
    };
    for (const auto& c : cases) {
        CapturedOutput captured;
        EXPECT_EQ(probe_ytdlp(test::offline_sources(c.ytdlp), captured.io(), "q"), c.status) << c.name;
        EXPECT_TRUE(captured.err().ends_with(c.err_tail)) << c.name << "\n" << captured.err();
    }
}

// Search returns two videos. The first also answers details with description "desc" and 3 likes.
// k_alpha answers with a verified creator and one upload, trending answers with an empty page, and
// related is left unset so that step fails.
FakeSite live_site() {
    FakeSite site;
    Video first = video("lllllllllll", "Live one", k_alpha, "Alpha Films", 31);
    site.search_answer =
        CataloguePage{catalogue_page::Videos{{first, video("mmmmmmmmmmm", "Live two", k_beta, "Beta")}}};
    first.description = "desc";
    first.likes = 3;
    site.video_answers.emplace(first.id, CataloguePage{catalogue_page::Video{first}});
    site.channel_answers.emplace(k_alpha, CataloguePage{catalogue_page::Channel{
                                              test::channel(k_alpha, "Alpha Films", "", 10, true),
                                              {video("upload00000", "Newest upload", k_alpha, "Alpha Films")}}});
    site.trending_answer = CataloguePage{catalogue_page::Videos{}};
    return site;
}

// The failed related step is reported on stderr and the probe goes on to the channel and trending
// steps, still ending with status 0. The second video was made without a view count and prints
// "views unknown".
TEST(LiveProbe, ReportsEveryStepAndGoesOnPastFailedOnes) {
    CapturedOutput captured;
    const int status = probe_live(test::offline_sources({}, test::factory_of(live_site())), captured.io(), "jazz");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(captured.out(),
              "probe: backend = sitekit fake\n"
              "probe: searching the video site for \"jazz\" …\n"
              "probe: 2 REAL results from the video site:\n"
              "   1. [lllllllllll] Live one  — Alpha Films (31 views)\n"
              "   2. [mmmmmmmmmmm] Live two  — Beta (views unknown)\n"
              "\n"
              "probe: video_details [lllllllllll] …\n"
              "  title=Live one channel=Alpha Films views=31 likes=3 desc_len=4\n"
              "probe: related [lllllllllll] …\n"
              "probe: channel_videos [UCaaaaaaaaaaaaaaaaaaaaaa] …\n"
              "  Alpha Films (10 subs, verified=true); 1 uploads; first: Newest upload\n"
              "probe: trending …\n"
              "  0 videos; first: <none>\n");
    EXPECT_EQ(captured.err(),
              "probe: constructing the live sitekit backend…\n"
              "  related failed: related unset\n");
}

// A search with no answer set fails with status 2, and an empty result set also gives 2. A factory
// that cannot build a backend ends with status 1 before any search runs.
TEST(LiveProbe, StatusTwoWhenTheSearchFailsOrFindsNothingAndOneWithoutABackend) {
    FakeSite failing;
    FakeSite empty;
    empty.search_answer = CataloguePage{catalogue_page::Videos{}};
    const struct {
        SiteBackendFactory live;
        int status;
        std::string err_tail;
    } cases[] = {
        {test::factory_of(failing), 2, "probe: LIVE SEARCH FAILED (network/parse): search unset\n"},
        {test::factory_of(empty), 2,
         "probe: EMPTY result set — network reached the video site but no videos parsed.\n"},
        {site_backend_unavailable(), 1,
         "Error: \"live backend construction failed: no video-site client in this build\"\n"},
    };
    for (const auto& c : cases) {
        CapturedOutput captured;
        EXPECT_EQ(probe_live(test::offline_sources({}, c.live), captured.io(), "q"), c.status);
        EXPECT_TRUE(captured.err().ends_with(c.err_tail)) << captured.err();
    }
}

// The dedicated trending endpoint's failure is expected and reported on stdout. The probe then
// asks six topics for popular videos. A page of the Channel kind counts as empty, like the empty
// music page. The three topics with no answer fail on stderr. The total counts only the two news
// videos, and because at least one popular video exists the status is 0.
TEST(TrendingProbe, ComposesThePopularFeedAcrossTheTopics) {
    FakeSite site;
    site.trending_answer = mavo::err(BackendError("HTTP 400"));
    site.popular_answers.emplace(
        "news", CataloguePage{catalogue_page::Videos{{video("nnnnnnnnnnn", "Top news", k_alpha, "A", 900),
                                                      video("ooooooooooo", "Other", k_alpha, "A")}}});
    site.popular_answers.emplace("music", CataloguePage{catalogue_page::Videos{}});
    site.popular_answers.emplace("gaming", CataloguePage{catalogue_page::Channel{}});
    CapturedOutput captured;
    EXPECT_EQ(probe_trending(test::offline_sources({}, test::factory_of(site)), captured.io()), 0);
    EXPECT_EQ(captured.out(),
              "probe-trending: calling the dedicated trending endpoint (FEtrending)…\n"
              "  dedicated endpoint FAILED (as expected, it is retired): HTTP 400\n"
              "\n"
              "probe-trending: composing a REAL popular feed via view-count-sorted, last-week search…\n"
              "        news: 2 popular videos; top: [nnnnnnnnnnn] Top news (900 views)\n"
              "       music: empty\n"
              "      gaming: empty\n"
              "probe-trending: composed feed draws on 2 real popular videos across 6 topics.\n");
    EXPECT_EQ(captured.err(),
              "probe-trending: constructing the live sitekit backend…\n"
              "  technology: FAILED: popular unset\n"
              "      sports: FAILED: popular unset\n"
              "     science: FAILED: popular unset\n");
}

TEST(TrendingProbe, ListsARealTrendingPageAndEndsWithStatusTwoWithoutPopularVideos) {
    FakeSite site;
    std::vector<Video> trending;
    for (int i = 0; i < 16; ++i)
        trending.push_back(video(fmt::format("trend{:06}", i), fmt::format("T{}", i), k_beta, "Beta"));
    site.trending_answer = CataloguePage{catalogue_page::Videos{trending}};
    CapturedOutput captured;
    EXPECT_EQ(probe_trending(test::offline_sources({}, test::factory_of(site)), captured.io()), 2);
    const auto lines = captured.out_lines();
    ASSERT_GE(lines.size(), 17u);
    EXPECT_EQ(lines[1], "  REAL trending returned 16 videos:");
    EXPECT_EQ(lines[2], "   1. [trend000000] T0 — Beta");
    EXPECT_EQ(lines[16], "  15. [trend000014] T14 — Beta");
    EXPECT_EQ(lines[17], "");  // the 16th is not listed
    EXPECT_TRUE(captured.err().ends_with("probe-trending: no popular results at all — network/parse failure.\n"));
}

// The loopback host serves a real PNG and a real JPEG. It also serves the four bytes "RIFF"
// labelled as PNG, whose format is detected as OTHER and fails to decode. The live channel request
// is refused, yet the probe still ends with status 0.
TEST(AvatarProbe, ComparesTheBackendsAvatarsAndFetchesThemForReal) {
    const std::string png = [] {
        auto bytes = test_support::encode_png(4, 4, test_support::solid_rgba(4, 4, 200, 10, 10));
        return std::string(bytes.begin(), bytes.end());
    }();
    const std::string jpeg = [] {
        auto bytes = test_support::encode_jpeg(4, 4, test_support::solid_rgba(4, 4, 10, 200, 10));
        return std::string(bytes.begin(), bytes.end());
    }();
    test_support::LoopbackServer images{[&](httplib::Server& s) {
        s.Get("/avatar.png",
              [&](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
        s.Get("/thumb.jpg",
              [&](const httplib::Request&, httplib::Response& res) { res.set_content(jpeg, "image/jpeg"); });
        s.Get("/broken.png",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("RIFF", "image/png"); });
    }};

    ScriptedYtDlp ytdlp;
    // Alpha has two yt-dlp videos, Beta one; only Alpha's name matches a live creator by id.
    ytdlp.search_json = test::ytdlp_listing({video("aaaaaaaaaaa", "A1", k_alpha, "Alpha Films"),
                                             video("ccccccccccc", "A2", k_alpha, "Alpha Films"),
                                             video("bbbbbbbbbbb", "B1", "UCotherbbbbbbbbbbbbbbbbb", "  BETA ")});
    // The yt-dlp channel answer points its avatar at the served PNG, so the dominant-channel line
    // shows that same URL.
    ytdlp.channels[k_alpha] =
        test::ytdlp_channel_listing(test::channel(k_alpha, "Alpha Films", images.url("/avatar.png"), 12), {});

    FakeSite site;
    Video live_video = with_thumb(video("lllllllllll", "Live", k_alpha, "Alpha Films"), images.url("/thumb.jpg"));
    live_video.channel_avatar_url = images.url("/avatar.png");
    // One video item carries the PNG avatar and one creator row carries the broken image. Both are
    // fetched through the ImageStore and reported as DECODED or FAILED.
    site.items_answer = SearchItems{{live_video}, {test::channel(k_beta, "Beta", images.url("/broken.png"))}, {}};
    site.channel_answers.emplace(k_alpha, mavo::err(BackendError("browse refused")));

    CapturedOutput captured;
    EXPECT_EQ(probe_avatars(test::offline_sources(ytdlp, test::factory_of(site)), captured.io(), "films"), 0);
    const std::string out = captured.out();
    const std::string avatar = images.url("/avatar.png");
    const std::string broken = images.url("/broken.png");
    // The name match reaches 3 of 3 because "  BETA " matches "Beta" once trimmed and case-folded.
    // The channel-id match reaches only Alpha's two videos.
    for (const std::string& expected : std::vector<std::string>{
             "\n== yt-dlp search \"films\" ==\n  [aaaaaaaaaaa] chan_id=" + k_alpha +
                 " name=Alpha Films avatar=<EMPTY>\n",
             "\n== sitekit search_items \"films\" ==\n  1 videos, 0 playlists, 1 creators\n",
             "  vid [lllllllllll] chan_id=" + k_alpha + " name=Alpha Films avatar=" + avatar + "\n",
             "  creator id=" + k_beta + " name=Beta avatar=" + broken + "\n",
             "\n== fetch-test sitekit avatar URLs through the real ImageStore ==\n"
             "  DECODED id=" +
                 k_alpha + "\n     " + avatar +
                 "\n"
                 "  FAILED  id=" +
                 k_beta + "\n     " + broken + "\n",
             "\n== by-CHANNEL-ID fold match: 2/3 yt-dlp videos would get an avatar ==\n"
             "== by-NORMALIZED-NAME fold match: 3/3 yt-dlp videos would get an avatar ==\n",
             "\n== dominant yt-dlp channel: Alpha Films id=" + k_alpha +
                 " (2 videos) ==\n"
                 "  yt-dlp channel(" +
                 k_alpha + ") → id=" + k_alpha + " name=Alpha Films subs=12 avatar=" + avatar +
                 "\n"
                 "  sitekit channel FAILED: browse refused\n",
             "\n== fetch + decode avatar URLs (real transport + ImageStore decoder) ==\n"
             "  sitekit video-item avatar: " +
                 std::to_string(png.size()) + " bytes, format=PNG, ImageStore.decode=OK — " + avatar +
                 "\n"
                 "  sitekit creator-row avatar: 4 bytes, format=OTHER, ImageStore.decode=FAILED — " +
                 broken +
                 "\n"
                 "  video thumbnail (control): " +
                 std::to_string(jpeg.size()) + " bytes, format=JPEG, ImageStore.decode=OK — " +
                 images.url("/thumb.jpg") + "\n",
         }) {
        EXPECT_NE(out.find(expected), std::string::npos) << "missing:\n" << expected << "\nin:\n" << out;
    }
    EXPECT_EQ(captured.err(), "probe-avatars: constructing yt-dlp + sitekit backends…\n");
    // The dominant creator's page is asked for once: its avatar is tested from that one answer.
    size_t creator_calls = 0;
    // Counts yt-dlp calls whose last argument asks for the k_alpha channel page. Exactly one such
    // call shows the avatar test reuses the dominant-channel answer.
    for (const auto& args : *ytdlp.calls) creator_calls += args.back().find("/channel/" + k_alpha) != std::string::npos;
    EXPECT_EQ(creator_calls, 1u);
}

// The store and loader both return nothing, so the first call prints FETCH FAILED with the URL
// shown without its query string. The second call with the same URL prints nothing because the
// tested set already holds it. The empty URL prints nothing either.
TEST(FetchTestImage, ReportsAFetchThatGivesNothingAndSkipsRepeats) {
    const auto store = mavo_ui::image_store::ImageStore([](const std::string&) { return std::nullopt; });
    const mavo_ui::image_store::Loader nothing = [](const std::string&) { return std::nullopt; };
    std::set<std::string> tested;
    CapturedOutput captured;
    const std::string url = "http://127.0.0.1:9/gone.png?token=1";
    fetch_test_image(captured.io(), "label", url, tested, store, nothing);
    fetch_test_image(captured.io(), "again", url, tested, store, nothing);
    fetch_test_image(captured.io(), "empty", "", tested, store, nothing);
    EXPECT_EQ(captured.out(), "  label: FETCH FAILED (store.decode=false) — http://127.0.0.1:9/gone.png\n");
}

}  // namespace
}  // namespace reko::diagnostics
