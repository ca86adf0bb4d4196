// The further recorded answers (more/ beside the recordings) in shapes the first set lacks: a
// video by several creators, a live and a scheduled stream, a playlist of short videos, a
// members-only playlist, an age-gated creator and a 2021 creator page whose items partly carry no
// view count. Each is read by our client and held against expected.json, written by an
// independent walk over the same answers; where that walk reports the site's raw flags, the test
// says what the program makes of them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/site/answers.h"
#include "recording_files.h"

namespace {

using nlohmann::json;
using namespace mavo_site;
using namespace site_recordings;

std::string more_dir() { return recordings_dir() + "/more"; }

const json& expected(const std::string& name) {
    static const json all = json::parse(read_file("more/expected.json"), nullptr, false);
    static const json none = json::object();
    return all.is_object() && all.contains(name) ? all.at(name) : none;
}

VideoDetails details_of(const std::string& name) {
    auto details = read_video_details(read_file("more/" + name + ".json"));
    EXPECT_TRUE(details) << name << ": " << (details ? "" : details.error());
    return details ? *details : VideoDetails{};
}

Audience audience_of_text(const json& views_text) {
    std::string text = views_text.is_null() ? "" : views_text.get<std::string>();
    if (text.find("watching") != std::string::npos) return Audience::Watching;
    if (text.find("waiting") != std::string::npos) return Audience::Waiting;
    return Audience::Views;
}

// Every listed video against the walk's items: ids in order, then each item's fields.
void expect_videos(const json& want, const std::vector<VideoItem>& got) {
    std::vector<std::string> ids;
    for (const auto& v : got) ids.push_back(v.id);
    std::vector<std::string> want_ids;
    for (const auto& item : want["items"]) want_ids.push_back(item["id"].get<std::string>());
    ASSERT_EQ(ids, want_ids);
    for (size_t i = 0; i < got.size(); ++i) {
        const json& w = want["items"][i];
        const VideoItem& v = got[i];
        SCOPED_TRACE(v.id);
        EXPECT_EQ(v.title, w["title"].get<std::string>());
        if (!w["channel_name"].is_null()) {
            ASSERT_TRUE(v.creator);
            EXPECT_EQ(v.creator->name, w["channel_name"].get<std::string>());
            EXPECT_EQ(v.creator->id, w["channel_id"].get<std::string>());
        }
        EXPECT_EQ(v.views, opt_u64(w["views"])) << w["views_text"];
        EXPECT_EQ(v.audience, audience_of_text(w["views_text"])) << w["views_text"];
        EXPECT_EQ(v.published, opt_string(w["published"]));
        std::optional<uint64_t> seconds =
            v.duration_seconds ? std::optional<uint64_t>(*v.duration_seconds) : std::nullopt;
        EXPECT_EQ(seconds, opt_u64(w["duration_s"]));
        EXPECT_EQ(v.live, w["live"].get<bool>() && !w["upcoming"].get<bool>());
    }
}

TEST(MoreRecordings, AVideoBySeveralCreatorsIsOwnedByTheFirstListedAndNamedAsGiven) {
    const json& want = expected("next-collaborators-2026");
    ASSERT_TRUE(want.contains("details")) << "expected.json not found under " << more_dir();
    VideoDetails d = details_of("next-collaborators-2026");
    EXPECT_EQ(d.title, want["details"]["title"].get<std::string>());
    ASSERT_TRUE(d.creator);
    EXPECT_EQ(d.creator->name, "CrunchLabs and Mark Rober");
    EXPECT_EQ(d.creator->id, want["details"]["channel_id"].get<std::string>());
    EXPECT_FALSE(d.creator->avatars.empty());
    EXPECT_EQ(d.views, want["details"]["views"].get<uint64_t>());
    EXPECT_EQ(d.audience, Audience::Views);
    EXPECT_EQ(d.likes, want["details"]["like"]["likes"].get<uint64_t>());
    EXPECT_EQ(d.published, want["details"]["date"].get<std::string>());
    EXPECT_FALSE(d.live);
    EXPECT_EQ(d.comments_token, opt_string(want["comments_continuation"]));
    expect_videos(want["related"]["videos"], d.related);
}

// Viewers of a stream are not views, and a stream that has not started is not live.
TEST(MoreRecordings, LiveAndScheduledStreamsCountViewersAndWaitingPeople) {
    const struct {
        std::string name;
        Audience audience;
        bool live;
    } cases[] = {
        {"next-live-2026", Audience::Watching, true},
        {"next-scheduled-2024", Audience::Waiting, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json& want = expected(c.name);
        ASSERT_TRUE(want.contains("details")) << "expected.json not found under " << more_dir();
        VideoDetails d = details_of(c.name);
        EXPECT_EQ(d.title, want["details"]["title"].get<std::string>());
        ASSERT_TRUE(d.creator);
        EXPECT_EQ(d.creator->name, want["details"]["channel_name"].get<std::string>());
        EXPECT_EQ(d.views, want["details"]["views"].get<uint64_t>());
        EXPECT_EQ(d.audience, c.audience);
        EXPECT_EQ(d.live, c.live);
        EXPECT_EQ(d.published, want["details"]["date"].get<std::string>());
        EXPECT_EQ(d.likes, want["details"]["like"]["likes"].get<uint64_t>());
        expect_videos(want["related"]["videos"], d.related);
    }
}

TEST(MoreRecordings, APlaylistOfShortVideosListsThem) {
    const json& want = expected("playlist-shorts-2024");
    ASSERT_TRUE(want.contains("shorts")) << "expected.json not found under " << more_dir();
    auto page = read_playlist(read_file("more/playlist-shorts-2024.json"));
    ASSERT_TRUE(page) << page.error();
    std::vector<std::string> ids;
    for (const auto& v : page->videos) ids.push_back(v.id);
    EXPECT_EQ(ids, want["shorts"]["ids"].get<std::vector<std::string>>());
    ASSERT_FALSE(page->videos.empty());
    EXPECT_EQ(page->videos.front().title,
              "is there a 4 hour version of this video? @pilotslimeshop #slime #asmr #satisfying");
    EXPECT_FALSE(page->videos.front().thumbnails.empty());
    EXPECT_EQ(page->playlist.title, want["playlist"]["title"].get<std::string>());
    ASSERT_TRUE(page->playlist.creator);
    EXPECT_EQ(page->playlist.creator->name, want["playlist"]["owner"].get<std::string>());
    EXPECT_EQ(page->playlist.video_count, 531u);
}

TEST(MoreRecordings, MembersOnlyPlaylistRowsKeepTheirDateAndHaveNoViewCount) {
    const json& want = expected("playlist-membersonly-2026");
    ASSERT_TRUE(want.contains("videos")) << "expected.json not found under " << more_dir();
    auto page = read_playlist(read_file("more/playlist-membersonly-2026.json"));
    ASSERT_TRUE(page) << page.error();
    expect_videos(want["videos"], page->videos);
    EXPECT_EQ(page->playlist.title, want["playlist"]["title"].get<std::string>());
    ASSERT_TRUE(page->playlist.creator);
    EXPECT_EQ(page->playlist.creator->name, want["playlist"]["sidebar_owner"].get<std::string>());
}

TEST(MoreRecordings, AnAgeGatedCreatorPageSaysSoAndListsNothing) {
    const json& want = expected("channel-agerestricted-2026");
    ASSERT_TRUE(want.contains("age_gate")) << "expected.json not found under " << more_dir();
    auto page = read_channel_videos(read_file("more/channel-agerestricted-2026.json"));
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->gate, want["age_gate"]["header"].get<std::string>());
    EXPECT_EQ(page->name, want["age_gate"]["channel_title"].get<std::string>());
    EXPECT_FALSE(page->avatars.empty());
    EXPECT_TRUE(page->videos.empty());
}

TEST(MoreRecordings, A2021CreatorPageReadsItsItemsWithAndWithoutViewCounts) {
    const json& want = expected("channel-vsauce-2021");
    ASSERT_TRUE(want.contains("videos")) << "expected.json not found under " << more_dir();
    auto page = read_channel_videos(read_file("more/channel-vsauce-2021.json"));
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->id, want["channel"]["id"].get<std::string>());
    EXPECT_EQ(page->name, want["channel"]["name"].get<std::string>());
    EXPECT_FALSE(page->gate);
    expect_videos(want["videos"], page->videos);
}

// A removed creator and a missing playlist: the site answers 200 with only an error alert. That is
// the site's own sentence for why there is nothing, not an empty page.
TEST(MoreRecordings, AnAnswerOfOnlyAnErrorAlertIsTheSitesSentence) {
    auto removed = read_channel_videos(read_file("more/channel-removed-2026.json"));
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->refusal, "This channel was removed because it violated our Community Guidelines.");
    EXPECT_TRUE(removed->videos.empty());

    auto missing = read_playlist(read_file("more/playlist-missing-2026.json"));
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(missing->refusal, "The playlist does not exist.");

    struct Case {
        std::string name;
        std::string body;
        std::optional<std::string> refusal;
    };
    const Case playlists[] = {
        {"unviewable",
         R"({"alerts":[{"alertRenderer":{"type":"ERROR","text":{"simpleText":" This playlist type is unviewable. "}}}]})",
         "This playlist type is unviewable."},
        {"a warning is no refusal",
         R"({"alerts":[{"alertRenderer":{"type":"INFO","text":{"simpleText":"Unavailable videos are hidden"}}}]})",
         std::nullopt},
        {"the button form",
         R"({"alerts":[{"alertWithButtonRenderer":{"type":"ERROR","text":{"simpleText":"The playlist does not exist."}}}]})",
         "The playlist does not exist."},
        {"an error alert beside videos",
         R"({"alerts":[{"alertRenderer":{"type":"ERROR","text":{"simpleText":"Some videos are unavailable"}}}],
            "contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"selected":true,"content":
            {"playlistVideoListRenderer":{"contents":[{"playlistVideoRenderer":{"videoId":"vid00000001","title":{"simpleText":"One"}}}]}}}}]}}})",
         std::nullopt},
        {"nothing at all", "{}", std::nullopt},
    };
    for (const Case& c : playlists) {
        auto page = read_playlist(c.body);
        ASSERT_TRUE(page) << c.name;
        EXPECT_EQ(page->refusal, c.refusal) << c.name;
    }

    auto video = read_video_details(
        R"({"alerts":[{"alertRenderer":{"type":"ERROR","text":{"runs":[{"text":"Video unavailable"}]}}}]})");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->refusal, "Video unavailable");
}

// A watch answer of nothing but the site's notice in the video's place gives that notice as the
// reason, and no video.
TEST(MoreRecordings, AWatchAnswerOfOnlyANoticeIsTheSitesSentence) {
    ASSERT_TRUE(expected("next-unavailable-2026").contains("details"))
        << "expected.json not found under " << more_dir();
    VideoDetails gone = details_of("next-unavailable-2026");
    EXPECT_EQ(gone.refusal, "This video isn't available any more");
    EXPECT_EQ(gone.title, "");
    EXPECT_EQ(gone.creator, std::nullopt);
    EXPECT_TRUE(gone.related.empty());

    // The notice speaks only for an answer without the video: beside one, it is not the answer's word.
    auto shown = read_video_details(
        R"({"contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[
        {"videoPrimaryInfoRenderer":{"title":{"runs":[{"text":"Still here"}]}}},
        {"itemSectionRenderer":{"contents":[{"backgroundPromoRenderer":{"title":{"runs":[{"text":"Promo"}]}}}]}}
        ]}}}}})");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Still here");
    EXPECT_EQ(shown->refusal, std::nullopt);
}

// The creator's name comes from the page's metadata, and from its header when an answer carries
// no metadata, in each header the site has used; a topic's page names no handle.
TEST(MoreRecordings, ACreatorIsNamedByEachHeaderShape) {
    const json& topic = expected("channel-topic-2026");
    ASSERT_TRUE(topic.contains("channel")) << "expected.json not found under " << more_dir();
    struct Case {
        std::string file;
        std::string name;
    };
    const Case recorded[] = {
        {"channel-videos-1.json", "Creative Commons"},                                  // the page header
        {"channel-videos-3.json", "Creative Commons"},                                  // the tabbed header
        {"more/channel-topic-2026.json", topic["channel"]["name"].get<std::string>()},  // a topic's carousel
        {"more/channel-vsauce-2021.json", "Vsauce"},
    };
    for (const Case& c : recorded) {
        SCOPED_TRACE(c.file);
        json answer = json::parse(read_file(c.file), nullptr, false);
        ASSERT_TRUE(answer.is_object());
        for (bool with_metadata : {true, false}) {
            if (!with_metadata) answer.erase("metadata");
            auto page = read_channel_videos(answer.dump());
            ASSERT_TRUE(page) << page.error();
            EXPECT_EQ(page->name, c.name) << (with_metadata ? "with" : "without") << " metadata";
            EXPECT_TRUE(page->subscribers.has_value());
        }
    }
    auto page = read_channel_videos(read_file("more/channel-topic-2026.json"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->handle, std::nullopt);
    EXPECT_EQ(page->subscribers, 125'000'000u);

    // A game's interactive header, as the site sends it for a topic of gaming.
    auto game = read_channel_videos(
        R"({"header":{"interactiveTabbedHeaderRenderer":{"title":{"simpleText":" Minecraft "},
            "metadata":{"simpleText":"Topic"},"boxArt":{"thumbnails":[{"url":"https://img.example/box.jpg"}]}}}})");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->name, "Minecraft");
}

// Likes the creator hides are no count; comments the creator turned off say so in the site's words,
// and a live stream without a comments section says nothing.
TEST(MoreRecordings, HiddenLikesAreNoCountAndTurnedOffCommentsSaySo) {
    VideoDetails off = details_of("next-ratingsdisabled-2026");
    EXPECT_EQ(off.title, "Introduction to Doodle for Google 2023");
    EXPECT_EQ(off.likes, std::nullopt);
    EXPECT_EQ(off.comments_token, std::nullopt);
    EXPECT_EQ(off.comments_message, "Comments are turned off.");
    EXPECT_EQ(off.refusal, std::nullopt);

    VideoDetails live = details_of("next-live-2026");
    EXPECT_EQ(live.comments_token, std::nullopt);
    EXPECT_EQ(live.comments_message, std::nullopt);
    EXPECT_EQ(live.refusal, std::nullopt);
}

}  // namespace
