// Live mode without yt-dlp over answers the first recordings lack: a playlist the site no longer
// has, a playlist of short videos, an age-gated creator and a video by two creators. Each page
// must end up with something to show: its videos, or why there are none.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/reko_app.h"
#include "commands/intent.h"
#include "platform/doc/document.h"
#include "platform/media/engine.h"
#include "tests/support/app/app_fixture.h"
#include "tests/support/fake_site.h"
#include "road_setup.h"

namespace reko {
namespace {

constexpr auto k_patience = std::chrono::seconds(30);
constexpr std::string_view k_gone_playlist = "PLgonegonegone";
constexpr std::string_view k_shorts_playlist = "UUSHBR8-60-B28hp2BmDPdntcQ";
constexpr std::string_view k_gated_creator = "UCbfnHqxXs_K3kvaH-WlNlig";
constexpr std::string_view k_joint_video = "3sbYbckT1VY";

std::optional<test_support::SiteAnswer> shapes_site(const test_support::SiteCall& call) {
    std::string file;
    if (call.endpoint == "search") file = "search-filtered-1.json";
    if (call.id == "VL" + std::string(k_shorts_playlist)) file = "more/playlist-shorts-2024.json";
    if (call.id.starts_with("UC")) file = "more/channel-agerestricted-2026.json";
    if (call.endpoint == "next" && !call.body.contains("continuation")) file = "more/next-collaborators-2026.json";
    if (file.empty()) return std::nullopt;
    return test_support::SiteAnswer{road::recording(file)};
}

TEST(SiteShapesRoad, EveryPageEndsWithItsVideosOrWhyThereAreNone) {
    test_support::FakeSite site(shapes_site);
    const FetchWorkerSetup setup = road::web_api_setup(site.url());
    mavo::doc::Document doc;
    RekoApp app = test_app::live_app(setup);
    const Catalogue& m = app.state();

    // A playlist the site answers with 404: the page learns why, instead of loading for ever.
    test_app::run_intents(app, doc, {Intent::OpenPlaylist{std::string(k_gone_playlist)}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        return a.state().playlist_trouble.contains(std::string(k_gone_playlist));
    }));
    const PageTrouble& gone = m.playlist_trouble.at(std::string(k_gone_playlist));
    EXPECT_TRUE(gone.failed);
    EXPECT_NE(gone.reason.find("HTTP status 404 (NOT_FOUND)"), std::string::npos) << gone.reason;

    // A playlist of short videos lists them.
    test_app::run_intents(app, doc, {Intent::OpenPlaylist{std::string(k_shorts_playlist)}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        const Playlist* p = a.state().find_playlist(k_shorts_playlist);
        return p && !p->video_ids.empty();
    }));
    EXPECT_EQ(m.find_playlist(k_shorts_playlist)->video_ids.size(), 100u);
    EXPECT_EQ(m.find_playlist(k_shorts_playlist)->channel_name, "YouTube");
    EXPECT_FALSE(m.playlist_trouble.contains(std::string(k_shorts_playlist)));

    // An age-gated creator: the site's words are why nothing is listed.
    test_app::run_intents(app, doc, {Intent::OpenChannel{std::string(k_gated_creator)}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        return a.state().channel_trouble.contains(std::string(k_gated_creator));
    }));
    EXPECT_EQ(m.channel_trouble.at(std::string(k_gated_creator)).reason, "channel: Sign in to view this channel");

    // A video by two creators is owned by the first one listed and named as the site names it.
    test_app::run_intents(app, doc, {Intent::OpenVideo{std::string(k_joint_video)}});
    ASSERT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) {
        const Video* v = a.state().find_video(k_joint_video);
        return v && !v->channel_id.empty();
    }));
    const Video& joint = *m.find_video(k_joint_video);
    EXPECT_EQ(joint.channel_name, "CrunchLabs and Mark Rober");
    EXPECT_EQ(joint.channel_id, "UC513PdAP2-jWkJunTh5kXRw");
    ASSERT_NE(m.find_channel(joint.channel_id), nullptr);
    EXPECT_FALSE(m.find_channel(joint.channel_id)->avatar_url.empty());
}

}  // namespace
}  // namespace reko
