// Small hand-made answers for what the recordings do not show: broken input and unknown shapes.

#include <gtest/gtest.h>

#include <string>

#include "platform/site/answers.h"

namespace {

using namespace mavo_site;

std::string search_answer(const std::string& items) {
    return R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)" +
           items + "]}}]}}}}}";
}

TEST(SiteAnswers, UnknownItemsAreSkippedAndKnownOnesKeptInOrder) {
    auto items = read_search(search_answer(R"(
        {"adSlotRenderer": {"x": 1}},
        {"videoRenderer": {"videoId": "a", "title": {"runs": [{"text": "First"}]}}},
        {"someFutureRenderer": {"videoId": "zzz"}},
        {"reelItemRenderer": {"videoId": "short"}},
        {"channelRenderer": {"channelId": "UC1", "title": {"simpleText": "Creator"}}},
        {"lockupViewModel": {"contentId": "PL1", "contentType": "LOCKUP_CONTENT_TYPE_PLAYLIST"}},
        {"lockupViewModel": {"contentId": "x", "contentType": "LOCKUP_CONTENT_TYPE_SOMETHING_NEW"}},
        {"videoRenderer": {"videoId": "b"}}
    )"));
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 4u);
    EXPECT_EQ(std::get<VideoItem>((*items)[0]).id, "a");
    EXPECT_EQ(std::get<ChannelItem>((*items)[1]).id, "UC1");
    EXPECT_EQ(std::get<PlaylistItem>((*items)[2]).id, "PL1");
    EXPECT_EQ(std::get<VideoItem>((*items)[3]).id, "b");
}

// An item the program could not open again (no id, an id that is no text or not of the site's
// form) is dropped, rather than becoming a record with an empty id that others would merge into.
TEST(SiteAnswers, ItemsWithoutAUsableIdAreDropped) {
    auto items = read_search(search_answer(R"(
        {"videoRenderer": [{"videoId": "inarray"}]},
        {"videoRenderer": {"videoId": 12345, "title": {"simpleText": "number id"}}},
        {"videoRenderer": {"title": {"simpleText": "no id"}}},
        {"videoRenderer": {"videoId": "", "title": {"simpleText": "empty id"}}},
        {"videoRenderer": {"videoId": "../../x", "title": {"simpleText": "a path"}}},
        {"channelRenderer": {"channelId": {"id": "UC1"}}},
        {"playlistRenderer": {"playlistId": "PL 1"}},
        {"lockupViewModel": {"contentId": null, "contentType": "LOCKUP_CONTENT_TYPE_VIDEO"}},
        {"videoRenderer": {"videoId": "kept_id-1", "viewCountText": {"simpleText": "-5 views"}}}
    )"));
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 1u);
    const auto& kept = std::get<VideoItem>(items->at(0));
    EXPECT_EQ(kept.id, "kept_id-1");
    EXPECT_EQ(kept.views, std::nullopt);  // "-5 views" is no count, certainly not 5
}

// The owner line of a playlist's header introduces the owner with a word that is no part of the name.
TEST(SiteAnswers, APlaylistOwnerIsNamedWithoutTheWordThatIntroducesIt) {
    const std::string cases[] = {
        R"({"runs": [{"text": "by Redlist - Just Hits", "navigationEndpoint": {"browseEndpoint": {"browseId": "UCred"}}}]})",
        R"({"runs": [{"text": "by "}, {"text": "Redlist - Just Hits", "navigationEndpoint": {"browseEndpoint": {"browseId": "UCred"}}}]})",
        R"({"runs": [{"text": "Redlist - Just Hits", "navigationEndpoint": {"browseEndpoint": {"browseId": "UCred"}}}]})",
    };
    for (const std::string& owner : cases) {
        auto page = read_playlist(R"({"header": {"playlistHeaderRenderer": {"playlistId": "PL1", "ownerText": )" +
                                  owner + "}}}");
        ASSERT_TRUE(page) << page.error();
        ASSERT_TRUE(page->playlist.creator) << owner;
        EXPECT_EQ(page->playlist.creator->name, "Redlist - Just Hits") << owner;
        EXPECT_EQ(page->playlist.creator->id, "UCred") << owner;
    }
}

TEST(SiteAnswers, AVideoWithoutCreatorOrCountsLeavesThemAbsent) {
    auto items =
        read_search(search_answer(R"({"videoRenderer": {"videoId": "a", "viewCountText": {"simpleText": "—"}}})"));
    ASSERT_TRUE(items) << items.error();
    const auto& v = std::get<VideoItem>(items->at(0));
    EXPECT_FALSE(v.creator);
    EXPECT_FALSE(v.views);
    EXPECT_FALSE(v.published);
    EXPECT_FALSE(v.duration_seconds);
    EXPECT_EQ(v.title, "");
}

TEST(SiteAnswers, OnlyWebImageAddressesAreKept) {
    auto items = read_search(search_answer(R"json({"channelRenderer": {"channelId": "UC1", "thumbnail": {"thumbnails": [
        {"url": "//yt3.example/a", "width": 88, "height": 88},
        {"url": "file:///etc/passwd", "width": 900, "height": 900},
        {"url": "javascript:alert(1)", "width": 900, "height": 900},
        {"url": "HTTPS://yt3.example/b", "width": 176, "height": 176},
        {"width": 1000, "height": 1000}
    ]}}})json"));
    ASSERT_TRUE(items) << items.error();
    const auto& c = std::get<ChannelItem>(items->at(0));
    ASSERT_EQ(c.avatars.size(), 2u);
    EXPECT_EQ(c.avatars[0].url, "//yt3.example/a");
    EXPECT_EQ(c.avatars[1].url, "HTTPS://yt3.example/b");
}

TEST(SiteAnswers, BrokenBodiesFailWithAReason) {
    struct Case {
        std::string name;
        std::string body;
    };
    const Case cases[] = {
        {"garbage", "<html>rate limited</html>"},
        {"truncated", search_answer(R"({"videoRenderer": {"videoId": "a"}})").substr(0, 60)},
        {"empty", ""},
        {"not an object", "[1, 2, 3]"},
        {"too deep", std::string(200, '[') + std::string(200, ']')},
    };
    for (const auto& c : cases) {
        auto items = read_search(c.body);
        EXPECT_FALSE(items) << c.name;
        if (!items) {
            EXPECT_FALSE(items.error().empty()) << c.name;
        }
    }
    EXPECT_NE(read_search(std::string(200, '[') + std::string(200, ']')).error().find("deep"), std::string::npos);
}

TEST(SiteAnswers, InvalidUtf8IsRepairedNotRefused) {
    auto items = read_search(
        search_answer("{\"videoRenderer\": {\"videoId\": \"a\", \"title\": {\"simpleText\": \"caf\xE9 \xFF\"}}}"));
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ(std::get<VideoItem>(items->at(0)).title, "caf\xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST(SiteAnswers, DetailsWithoutCommentsOfferNoToken) {
    auto details = read_video_details(R"({"currentVideoEndpoint": {"watchEndpoint": {"videoId": "v"}},
        "contents": {"twoColumnWatchNextResults": {"results": {"results": {"contents": [
            {"videoPrimaryInfoRenderer": {"title": {"runs": [{"text": "T"}]}}},
            {"itemSectionRenderer": {"sectionIdentifier": "comment-item-section", "contents": [{"messageRenderer": {}}]}}
        ]}}}}})");
    ASSERT_TRUE(details) << details.error();
    EXPECT_EQ(details->id, "v");
    EXPECT_EQ(details->title, "T");
    EXPECT_FALSE(details->comments_token);
    EXPECT_FALSE(details->likes);
    EXPECT_FALSE(details->creator);
}

TEST(SiteAnswers, ACommentWhoseEntityIsMissingStillCountsWithoutAnAuthor) {
    auto comments =
        read_comments(R"({"onResponseReceivedEndpoints": [{"reloadContinuationItemsCommand": {"continuationItems": [
        {"commentThreadRenderer": {"commentViewModel": {"commentViewModel": {"commentKey": "nowhere"}}}}
    ]}}]})");
    ASSERT_TRUE(comments) << comments.error();
    ASSERT_EQ(comments->size(), 1u);
    EXPECT_FALSE((*comments)[0].author);
    EXPECT_FALSE((*comments)[0].likes);
}

}  // namespace
