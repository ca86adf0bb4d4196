// Live mode without yt-dlp where the site refuses or fails: a removed creator and a missing
// playlist (the site's recorded answers of only an alert), a playlist answer naming another id,
// watch pages whose answer fails, stalls or holds only an alert, and a video with hidden likes
// and comments turned off. Every page settles, says the site's sentence or the failure, and keeps
// what the search card told.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/reko_app.h"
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
constexpr std::string_view k_removed_creator = "UCoaO4U_p7G7AwalqSbGCZOA";
constexpr std::string_view k_missing_playlist = "PL11111111111111111111111111111111";
constexpr std::string_view k_renamed_playlist = "PLaskedaskedasked";
constexpr std::string_view k_failing_video = "fail0000001";
constexpr std::string_view k_refused_video = "gone0000001";
constexpr std::string_view k_quiet_video = "it3OtbTxQk0";

// What the user came from: a search listing the creator, the playlist and the videos.
std::string search_answer() {
    return std::string(R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":
        {"contents":[{"itemSectionRenderer":{"contents":[
        {"channelRenderer": {"channelId": ")") +
           std::string(k_removed_creator) + R"(", "title": {"simpleText": "Removed Creator"},
            "subscriberCountText": {"simpleText": "@removedcreator"},
            "videoCountText": {"simpleText": "1.2K subscribers"}}},
        {"playlistRenderer": {"playlistId": ")" +
           std::string(k_missing_playlist) + R"(", "title": {"simpleText": "Gone list"},
            "shortBylineText": {"runs": [{"text": "Lister"}]}, "videoCount": "49"}},
        {"videoRenderer": {"videoId": ")" +
           std::string(k_failing_video) + R"(", "title": {"runs": [{"text": "Failing video"}]},
            "ownerText": {"runs": [{"text": "Maker", "navigationEndpoint": {"browseEndpoint": {"browseId": "UCmaker"}}}]},
            "viewCountText": {"simpleText": "1,234 views"}}},
        {"videoRenderer": {"videoId": ")" +
           std::string(k_refused_video) + R"(", "title": {"runs": [{"text": "Refused video"}]},
            "ownerText": {"runs": [{"text": "Maker", "navigationEndpoint": {"browseEndpoint": {"browseId": "UCmaker"}}}]}}}
        ]}}]}}}}})";
}

std::optional<test_support::SiteAnswer> refusing_site(const test_support::SiteCall& call) {
    const std::string& id = call.id;
    if (call.endpoint == "search" && !call.body.contains("params")) return test_support::SiteAnswer{search_answer()};
    if (id == k_removed_creator) return test_support::SiteAnswer{road::recording("more/channel-removed-2026.json")};
    if (id == "VL" + std::string(k_missing_playlist))
        return test_support::SiteAnswer{road::recording("more/playlist-missing-2026.json")};
    // A recorded playlist: its answer names its own id, not the one asked for.
    if (id == "VL" + std::string(k_renamed_playlist))
        return test_support::SiteAnswer{road::recording("playlist-1.json")};
    if (id == k_refused_video)
        return test_support::SiteAnswer{
            R"({"alerts":[{"alertRenderer":{"type":"ERROR","text":{"simpleText":"Video unavailable"}}}]})"};
    if (id == k_quiet_video) return test_support::SiteAnswer{road::recording("more/next-ratingsdisabled-2026.json")};
    if (id == k_failing_video)
        return test_support::SiteAnswer{"<html><body>Server Error</body></html>", 500, "text/html"};
    return std::nullopt;
}

TEST(SiteTruthRoad, RefusalsAndFailuresSettleEveryPageAndKeepWhatWasKnown) {
    test_support::FakeSite site(refusing_site);
    const FetchWorkerSetup setup = road::web_api_setup(site.url());
    mavo::doc::Document doc;
    RekoApp app = test_app::live_app(setup);
    const Catalogue& m = app.state();

    ASSERT_TRUE(ui::local_state::publish(*app.search_cell(), "gone").published);
    test_app::run_intents(app, doc, {Intent::Search{}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        return !a.state().search_loading && a.state().find_channel(k_removed_creator);
    }));
    const Channel card_creator = *m.find_channel(k_removed_creator);
    ASSERT_NE(m.find_playlist(k_missing_playlist), nullptr);
    const Playlist card_playlist = *m.find_playlist(k_missing_playlist);
    EXPECT_EQ(card_creator.subscribers, 1200u);
    EXPECT_EQ(card_playlist.video_count, 49u);

    // A removed creator: the site's sentence, and the search card as it was.
    test_app::run_intents(app, doc, {Intent::OpenChannel{std::string(k_removed_creator)}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        return a.state().channel_trouble.contains(std::string(k_removed_creator));
    }));
    EXPECT_EQ(m.channel_trouble.at(std::string(k_removed_creator)),
              (PageTrouble{true, "This channel was removed because it violated our Community Guidelines.", true}));
    ASSERT_NE(m.find_channel(k_removed_creator), nullptr);
    EXPECT_EQ(*m.find_channel(k_removed_creator), card_creator);

    // A missing playlist: the same.
    test_app::run_intents(app, doc, {Intent::OpenPlaylist{std::string(k_missing_playlist)}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        return a.state().playlist_trouble.contains(std::string(k_missing_playlist));
    }));
    EXPECT_EQ(m.playlist_trouble.at(std::string(k_missing_playlist)),
              (PageTrouble{true, "The playlist does not exist.", true}));
    ASSERT_NE(m.find_playlist(k_missing_playlist), nullptr);
    EXPECT_EQ(*m.find_playlist(k_missing_playlist), card_playlist);

    // An answer naming another playlist id settles the page that asked.
    test_app::run_intents(app, doc, {Intent::OpenPlaylist{std::string(k_renamed_playlist)}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        const Playlist* p = a.state().find_playlist(k_renamed_playlist);
        return p && !p->video_ids.empty();
    }));
    EXPECT_FALSE(m.playlist_trouble.contains(std::string(k_renamed_playlist)));

    // A watch page whose answer is an HTML error page, and one holding only an alert: the page
    // says so, and the card's title and creator stay.
    for (std::string_view id : {k_failing_video, k_refused_video}) {
        SCOPED_TRACE(id);
        const Video card = *m.find_video(id);
        test_app::run_intents(app, doc, {Intent::OpenVideo{std::string(id)}});
        ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [id](const RekoApp& a) {
            return a.state().video_trouble.contains(std::string(id));
        }));
        EXPECT_EQ(m.find_video(id)->title, card.title);
        EXPECT_EQ(m.find_video(id)->channel_name, "Maker");
    }
    EXPECT_EQ(m.video_trouble.at(std::string(k_failing_video)), (PageTrouble{true, "video: HTTP status 500", false}));
    EXPECT_EQ(m.video_trouble.at(std::string(k_refused_video)), (PageTrouble{true, "Video unavailable", true}));

    // Hidden likes stay unknown; comments turned off say so.
    test_app::run_intents(app, doc, {Intent::OpenVideo{std::string(k_quiet_video)}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        return a.state().comments_trouble.contains(std::string(k_quiet_video));
    }));
    EXPECT_EQ(m.comments_trouble.at(std::string(k_quiet_video)), (PageTrouble{true, "Comments are turned off.", true}));
    ASSERT_NE(m.find_video(k_quiet_video), nullptr);
    EXPECT_EQ(m.find_video(k_quiet_video)->title, "Introduction to Doodle for Google 2023");
    EXPECT_EQ(m.find_video(k_quiet_video)->likes, 0u);
    EXPECT_FALSE(m.video_trouble.contains(std::string(k_quiet_video)));
}

}  // namespace
}  // namespace reko
