// Live mode without yt-dlp over answers the first recordings lack: a playlist the site no longer
// has, a playlist of short videos, an age-gated creator and a video by two creators. Each page
// must end up with something to show: its videos, or why there are none.

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/reko_app.h"
#include "commands/intent.h"
#include "platform/doc/document.h"
#include "platform/media/engine.h"
#include "tests/support/app/app_fixture.h"
#include "tests/support/loopback_server.h"
#include "road_setup.h"

namespace reko {
namespace {

using nlohmann::json;

constexpr auto k_patience = std::chrono::seconds(30);
constexpr std::string_view k_gone_playlist = "PLgonegonegone";
constexpr std::string_view k_shorts_playlist = "UUSHBR8-60-B28hp2BmDPdntcQ";
constexpr std::string_view k_gated_creator = "UCbfnHqxXs_K3kvaH-WlNlig";
constexpr std::string_view k_joint_video = "3sbYbckT1VY";

class ShapesSite {
public:
    test_support::LoopbackServer server{[](httplib::Server& s) {
        s.Post(R"(/youtubei/v1/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            json body = json::parse(req.body, nullptr, false);
            const std::string endpoint = req.matches[1];
            const std::string id = body.value("browseId", body.value("videoId", std::string()));
            std::string file;
            if (endpoint == "search") file = "search-filtered-1.json";
            if (id == "VL" + std::string(k_shorts_playlist)) file = "more/playlist-shorts-2024.json";
            if (id.starts_with("UC")) file = "more/channel-agerestricted-2026.json";
            if (endpoint == "next" && !body.contains("continuation")) file = "more/next-collaborators-2026.json";
            if (file.empty()) {
                res.status = 404;
                res.set_content(R"({"error": {"code": 404, "status": "NOT_FOUND"}})", "application/json");
                return;
            }
            res.set_content(road::recording(file), "application/json");
        });
    }};
};

TEST(SiteShapesRoad, EveryPageEndsWithItsVideosOrWhyThereAreNone) {
    ShapesSite site;
    const FetchWorkerSetup setup = road::web_api_setup(site.server.url());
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
