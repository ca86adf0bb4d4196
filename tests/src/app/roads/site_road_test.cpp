// Live mode without yt-dlp: the fetch worker falls back to the web-API backend, and a search, a
// watch page, a creator page and a playlist come back from recorded answers of the real site,
// served on loopback the way the site routes its API calls.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/reko_app.h"
#include "backend/live_backend.h"
#include "commands/intent.h"
#include "platform/doc/document.h"
#include "platform/ui/widget/local_state.h"
#include "tests/support/app/app_fixture.h"
#include "tests/support/fake_site.h"
#include "road_setup.h"

namespace reko {
namespace {

namespace ui = mavo_ui::widget;

constexpr auto k_patience = std::chrono::seconds(30);
// The recorded watch answer and the comments page its token asks for.
constexpr std::string_view k_video_id = "bjFtFMilb34";
constexpr std::string_view k_channel_id = "UCTwECeGqMZee77BjdoYtI2Q";
constexpr std::string_view k_playlist_id = "PL8dPuuaLjXtOAKed_MxxWBNaPno5h3Zs8";

// The newest recording of each call, chosen by path and request as the site's API does.
std::optional<test_support::SiteAnswer> recorded_site(const test_support::SiteCall& call) {
    std::string file;
    if (call.endpoint == "search") file = call.body.contains("params") ? "search-filtered-1.json" : "search-1.json";
    if (call.endpoint == "browse" && call.id == "FEtrending")
        return test_support::SiteAnswer{road::recording("trending-3.json"), 400};  // refused since 2026
    if (call.endpoint == "browse" && call.id.starts_with("UC")) file = "channel-videos-1.json";
    if (call.endpoint == "browse" && call.id.starts_with("VL")) file = "playlist-1.json";
    if (call.endpoint == "next") file = call.body.contains("continuation") ? "comments-1.json" : "next-1.json";
    if (file.empty()) return std::nullopt;
    return test_support::SiteAnswer{road::recording(file)};
}

TEST(SiteRoad, WithoutYtDlpTheWebApiServesSearchWatchCreatorAndPlaylist) {
    test_support::FakeSite site(recorded_site);
    const FetchWorkerSetup setup = road::web_api_setup(site.url());

    mavo::doc::Document doc;
    RekoApp app = test_app::live_app(setup);
    const Catalogue& m = app.state();

    // The home feed: the dedicated trending list is refused, so the popular feed is composed
    // from the filtered topic searches.
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        return a.state().source.label == "live · popular";
    })) << m.source.label;
    EXPECT_TRUE(m.source.live);

    ASSERT_TRUE(ui::local_state::publish(*app.search_cell(), "test").published);
    test_app::run_intents(app, doc, {Intent::Search{}});
    ASSERT_TRUE(
        test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) { return !a.state().search_loading; }));
    EXPECT_EQ(m.search_query, "test");
    ASSERT_EQ(m.search_video_ids.size(), 30u);
    EXPECT_EQ(m.search_video_ids[0], "6GDBMbMU0ew");
    ASSERT_NE(m.find_video("6GDBMbMU0ew"), nullptr);
    EXPECT_EQ(m.find_video("6GDBMbMU0ew")->channel_name, "BackMarkers F1 Show");
    EXPECT_EQ(m.source.label, "live (sitekit)");

    test_app::run_intents(app, doc, {Intent::OpenVideo{std::string(k_video_id)}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        const Video* v = a.state().find_video(k_video_id);
        return v && !v->comments.empty() && !a.state().related_ids.empty();
    }));
    const Video& watched = *m.find_video(k_video_id);
    EXPECT_EQ(watched.channel_name, "Le Monde");
    EXPECT_EQ(watched.views, 1055622u);
    EXPECT_EQ(watched.likes, 16805u);
    EXPECT_EQ(m.related_ids.size(), 20u);
    EXPECT_EQ(watched.comments.size(), 20u);
    EXPECT_EQ(watched.comments[0].author, "@lemondefr");
    EXPECT_TRUE(watched.comments[0].pinned);

    test_app::run_intents(app, doc, {Intent::OpenChannel{std::string(k_channel_id)}});
    ASSERT_TRUE(test_app::frames_until(
        app, doc, k_patience, [](const RekoApp& a) { return a.state().channel_uploads(k_channel_id).size() >= 30; }));
    ASSERT_NE(m.find_channel(k_channel_id), nullptr);
    EXPECT_EQ(m.find_channel(k_channel_id)->name, "Creative Commons");

    test_app::run_intents(app, doc, {Intent::OpenPlaylist{std::string(k_playlist_id)}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        const Playlist* p = a.state().find_playlist(k_playlist_id);
        return p && p->video_ids.size() == 49;
    }));
    EXPECT_EQ(m.find_playlist(k_playlist_id)->title, "Anatomy & Physiology");
}

}  // namespace
}  // namespace reko
