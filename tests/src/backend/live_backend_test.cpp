// The video-site backend over a loopback stand-in for the site: what each operation maps, the
// fallbacks of missing data and the error texts.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/live_backend.h"
#include "platform/base/log.h"
#include "tests/support/loopback_server.h"

namespace reko {
namespace {

using namespace std::chrono_literals;
using mavo_site::Thumbnail;
using nlohmann::json;

// Answers each call by what it asks for: "search", "filtered", "trending", "browse:<id>",
// "next:<videoId>" and "comments:<token>".
class FakeSite {
public:
    FakeSite()
        : server_([this](httplib::Server& s) {
              // The path supplies the operation name, and the body refines it. A search with
              // params becomes "filtered", browseId FEtrending becomes "trending", and otherwise
              // browseId, videoId or continuation names the answer. These checks run in that
              // order, so a body with several of these fields takes the first that matches.
              s.Post(R"(/youtubei/v1/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
                  // Parsing does not throw. A body that is not JSON is discarded, matches none of
                  // the fields and leaves the path's name as the key.
                  json body = json::parse(req.body, nullptr, false);
                  std::string key = req.matches[1];
                  if (body.contains("params") && key == "search") {
                      key = "filtered";
                  } else if (body.contains("browseId")) {
                      key = body["browseId"] == "FEtrending" ? "trending"
                                                             : "browse:" + body["browseId"].get<std::string>();
                  } else if (body.contains("videoId")) {
                      key = "next:" + body["videoId"].get<std::string>();
                  } else if (body.contains("continuation")) {
                      key = "comments:" + body["continuation"].get<std::string>();
                  }
                  std::lock_guard lock(mutex_);
                  asked_.push_back(key);
                  auto found = answers_.find(key);
                  // Unset keys answer 404 with a NOT_FOUND status. The error tests expect that
                  // status quoted in parentheses.
                  if (found == answers_.end()) {
                      res.status = 404;
                      res.set_content(R"({"error": {"status": "NOT_FOUND"}})", "application/json");
                      return;
                  }
                  res.status = found->second.first;
                  res.set_content(found->second.second, "application/json");
              });
          }) {}

    // Answers may be set after the backend is built, as the failing case does, because the handler
    // reads them under the same lock.
    void answer(const std::string& key, std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        answers_[key] = {status, std::move(body)};
    }
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    // Points the site at this loopback server and images at a fixed base, so thumbnail URLs come
    // out predictable.
    std::unique_ptr<LiveBackend> backend() const {
        ServiceHosts hosts = ServiceHosts::defaults();
        hosts.site = server_.url();
        hosts.images = "https://img.test";
        mavo_site::ClientSettings settings;
        settings.timeout = 5s;
        auto built = LiveBackend::new_metadata_only(hosts, settings);
        EXPECT_TRUE(built) << (built ? "" : built.error().message());
        return std::move(built).value();
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::pair<int, std::string>> answers_;
    std::vector<std::string> asked_;
    // Declared last, so it is built after, and destroyed before, the mutex and maps its handler
    // uses.
    test_support::LoopbackServer server_;
};

// Wraps comma-separated items in the nesting the search reader walks. The items keep their order.
std::string search_answer(const std::string& items) {
    return R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)" +
           items + "]}}]}}}}}";
}

// Carries every field a search row maps. It has two avatar sizes so the larger can be picked, and
// scheme-relative avatar URLs. Its view text 1.2M and length 1:02:03 are expected as 1200000 views
// and 3723 seconds.
const std::string k_video_item = R"({"videoRenderer": {"videoId": "vid1", "title": {"runs": [{"text": "A video"}]},
    "ownerText": {"runs": [{"text": "Maker", "navigationEndpoint": {"browseEndpoint": {"browseId": "UCmaker"}}}]},
    "channelThumbnailSupportedRenderers": {"channelThumbnailWithLinkRenderer": {"thumbnail": {"thumbnails": [
        {"url": "//yt3.test/small", "width": 68, "height": 68}, {"url": "//yt3.test/big", "width": 176, "height": 176}]}}},
    "viewCountText": {"simpleText": "1.2M views"}, "publishedTimeText": {"simpleText": "2 days ago"},
    "lengthText": {"simpleText": "1:02:03"}}})";
// A video that names no owner, which exercises the Unknown creator fallback.
const std::string k_orphan_item = R"({"videoRenderer": {"videoId": "vid2", "title": {"simpleText": "Nobody's"}}})";
// The search test expects the handle "@other" from subscriberCountText and 4500 subscribers from
// videoCountText.
const std::string k_channel_item = R"({"channelRenderer": {"channelId": "UCother", "title": {"simpleText": "Other"},
    "subscriberCountText": {"simpleText": "@other"}, "videoCountText": {"simpleText": "4.5k subscribers"}}})";
// A playlist given as a lockup view, with no owner and no video ids.
const std::string k_playlist_item =
    R"({"lockupViewModel": {"contentId": "PLmix", "contentType": "LOCKUP_CONTENT_TYPE_PLAYLIST",
    "metadata": {"lockupMetadataViewModel": {"title": {"content": "Mix"}}}}})";

// The watch answer holds primary info, the owner and description, the optional comment section,
// then one related k_video_item. comments_section must be empty or start with a comma, because it
// is spliced in after the secondary info.
std::string details_answer(const std::string& id, const std::string& comments_section) {
    return R"({"currentVideoEndpoint": {"watchEndpoint": {"videoId": ")" + id + R"("}},
        "contents": {"twoColumnWatchNextResults": {
          "results": {"results": {"contents": [
            {"videoPrimaryInfoRenderer": {"title": {"runs": [{"text": "Watched"}]},
              "viewCount": {"videoViewCountRenderer": {"viewCount": {"simpleText": "1,234 views"}}},
              "dateText": {"simpleText": "Aug 4, 2022"}}},
            {"videoSecondaryInfoRenderer": {"owner": {"videoOwnerRenderer": {
              "title": {"runs": [{"text": "Maker", "navigationEndpoint": {"browseEndpoint": {"browseId": "UCmaker"}}}]},
              "thumbnail": {"thumbnails": [{"url": "https://yt3.test/a", "width": 48, "height": 48}]}}},
              "attributedDescription": {"content": "About it"}}})" +
           comments_section + R"(]}},
          "secondaryResults": {"secondaryResults": {"results": [)" +
           k_video_item + R"(]}}}}})";
}

// The leading comma lets this follow the previous content entry. The token is what the next
// comments request sends as its continuation.
std::string comments_section(const std::string& token) {
    return R"(, {"itemSectionRenderer": {"sectionIdentifier": "comment-item-section", "contents": [
        {"continuationItemRenderer": {"continuationEndpoint": {"continuationCommand": {"token": ")" +
           token + R"("}}}}]}})";
}

// Each thread has vote text 1.5K, 3 replies and the text "comment <i>", so the tests can check
// counts and order.
std::string comments_answer(size_t count) {
    std::string items;
    for (size_t i = 0; i < count; ++i) {
        if (i) items += ",";
        items +=
            R"({"commentThreadRenderer": {"comment": {"commentRenderer": {"authorText": {"simpleText": "Ada Lovelace"},
            "contentText": {"runs": [{"text": "comment )" +
            std::to_string(i) + R"("}]}, "voteCount": {"simpleText": "1.5K"},
            "publishedTimeText": {"runs": [{"text": "1 year ago"}]}, "replyCount": 3}}}})";
    }
    return R"({"onResponseReceivedEndpoints": [{"reloadContinuationItemsCommand": {"continuationItems": [)" + items +
           "]}}]}";
}

// The largest area wins, with ties going to the later entry (100x100 and 200x50 are both 10000).
// No thumbnails give an empty string, and a leading // gets https:.
TEST(LiveBackendThumbnails, TheLargestWinsTheLaterOnATieAndSchemeRelativeBecomesHttps) {
    struct Case {
        std::string name;
        std::vector<Thumbnail> thumbnails;
        std::string url;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"largest", {{"https://i/small", 120, 90}, {"https://i/large", 480, 360}}, "https://i/large"},
        {"largest first", {{"https://i/large", 480, 360}, {"https://i/small", 120, 90}}, "https://i/large"},
        {"tie", {{"https://i/first", 100, 100}, {"https://i/second", 200, 50}}, "https://i/second"},
        {"scheme-relative", {{"//yt3.test/a", 88, 88}}, "https://yt3.test/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(backend::live::absolute_thumbnail(c.thumbnails), c.url) << c.name;
}

// Initials are the first characters of the first two words, with ASCII letters upper-cased and
// other characters kept whole. A name of only spaces gives "?", and a missing author shows as
// Unknown with U. Comments without vote text have 0 likes.
TEST(LiveBackendComments, InitialsAndAuthorsFallBackAsAPageIsCapped) {
    struct Case {
        std::optional<std::string> author;
        std::string shown;
        std::string initials;
    };
    const Case cases[] = {
        {"Ada Lovelace", "Ada Lovelace", "AL"},
        {"ada byron lovelace", "ada byron lovelace", "AB"},
        {"Plato", "Plato", "P"},
        {"   ", "   ", "?"},
        {std::nullopt, "Unknown", "U"},
        {"émile zola", "émile zola", "éZ"},
        {"@lemondefr", "@lemondefr", "@"},
    };
    std::vector<mavo_site::CommentItem> items;
    for (const auto& c : cases)
        items.push_back(mavo_site::CommentItem{c.author, "text", std::nullopt, "now", false, false, 0});
    auto comments = backend::live::comments_from_items(items);
    ASSERT_EQ(comments.size(), std::size(cases));
    for (size_t i = 0; i < comments.size(); ++i) {
        EXPECT_EQ(comments[i].author, cases[i].shown);
        EXPECT_EQ(comments[i].initials, cases[i].initials) << cases[i].shown;
        EXPECT_EQ(comments[i].likes, 0u);
    }
    // One page keeps at most 60 comments, so 100 items shrink to 60.
    EXPECT_EQ(backend::live::comments_from_items(std::vector<mavo_site::CommentItem>(100)).size(), 60u);
}

// search drops the channel and playlist rows and keeps both videos, while search_items keeps each
// kind in its own list. The thumbnail is built from the image base and the id rather than taken
// from the answer. channel_id and channel_seed both take the owner's browse id.
TEST(LiveBackend, SearchKeepsOnlyVideosWhileSearchItemsKeepsEveryKind) {
    FakeSite site;
    site.answer("search",
                search_answer(k_channel_item + "," + k_video_item + "," + k_playlist_item + "," + k_orphan_item));
    auto backend = site.backend();

    auto page = backend->search("q");
    ASSERT_TRUE(page) << page.error().message();
    const auto& videos = std::get<catalogue_page::Videos>(*page).videos;
    ASSERT_EQ(videos.size(), 2u);
    const Video& v = videos[0];
    EXPECT_EQ(v.id, "vid1");
    EXPECT_EQ(v.title, "A video");
    EXPECT_EQ(v.channel_id, "UCmaker");
    EXPECT_EQ(v.channel_seed, "UCmaker");
    EXPECT_EQ(v.channel_name, "Maker");
    EXPECT_EQ(v.channel_avatar_url, "https://yt3.test/big");
    EXPECT_EQ(v.views, 1200000u);
    EXPECT_EQ(v.published, "2 days ago");
    EXPECT_EQ(v.duration, 3723u);
    EXPECT_EQ(v.thumbnail_url, "https://img.test/vi/vid1/hqdefault.jpg");
    EXPECT_EQ(v.category, "Search");
    EXPECT_EQ(v.seed, "vid1");
    // An item that names no creator.
    EXPECT_EQ(videos[1].channel_name, "Unknown");
    EXPECT_EQ(videos[1].channel_id, "");
    EXPECT_EQ(videos[1].channel_avatar_url, "");

    auto items = backend->search_items("q");
    ASSERT_TRUE(items) << items.error().message();
    EXPECT_EQ(items->videos.size(), 2u);
    ASSERT_EQ(items->channels.size(), 1u);
    EXPECT_EQ(items->channels[0].handle, "@other");
    EXPECT_EQ(items->channels[0].subscribers, 4500u);
    ASSERT_EQ(items->playlists.size(), 1u);
    EXPECT_EQ(items->playlists[0].id, "PLmix");
    // A playlist row without an owner falls back to Unknown and lists no video ids.
    EXPECT_EQ(items->playlists[0].channel_name, "Unknown");
    EXPECT_TRUE(items->playlists[0].video_ids.empty());
}

// popular_search sends search params, which the fake answers under "filtered", and it makes
// exactly one request.
TEST(LiveBackend, PopularSearchSendsTheFixedFilter) {
    FakeSite site;
    site.answer("filtered", search_answer(k_video_item));
    auto page = site.backend()->popular_search("news");
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(std::get<catalogue_page::Videos>(*page).videos.size(), 1u);
    EXPECT_EQ(site.asked(), std::vector<std::string>{"filtered"});
}

// One watch answer yields the details, the related row and a comment token. Comments take a second
// request, and of the 100 served the first 60 are kept in order. "1,234 views" reads as 1234 and
// "1.5K" as 1500. Likes and duration are absent from the answer, so both are 0.
TEST(LiveBackend, VideoDetailsRelatedAndCommentsComeFromTheWatchAnswer) {
    FakeSite site;
    site.answer("next:v1", details_answer("v1", comments_section("tok1")));
    site.answer("comments:tok1", comments_answer(100));
    auto backend = site.backend();

    auto page = backend->video("v1");
    ASSERT_TRUE(page) << page.error().message();
    const Video& v = std::get<catalogue_page::Video>(*page).video;
    EXPECT_EQ(v.title, "Watched");
    EXPECT_EQ(v.channel_id, "UCmaker");
    EXPECT_EQ(v.channel_avatar_url, "https://yt3.test/a");
    EXPECT_EQ(v.views, 1234u);
    EXPECT_EQ(v.published, "Aug 4, 2022");
    EXPECT_EQ(v.description, "About it");
    EXPECT_EQ(v.likes, 0u);  // hidden
    EXPECT_EQ(v.duration, 0u);
    EXPECT_EQ(v.category, "Video");
    EXPECT_EQ(v.thumbnail_url, "https://img.test/vi/v1/hqdefault.jpg");

    auto related = backend->related("v1");
    ASSERT_TRUE(related) << related.error().message();
    EXPECT_EQ(std::get<catalogue_page::Videos>(*related).videos.at(0).id, "vid1");

    auto comments = backend->comments("v1");
    ASSERT_TRUE(comments) << comments.error().message();
    ASSERT_EQ(comments->size(), 60u);
    EXPECT_EQ((*comments)[0].text, "comment 0");
    EXPECT_EQ((*comments)[0].likes, 1500u);
    EXPECT_EQ((*comments)[0].replies, 3u);
    EXPECT_EQ((*comments)[59].text, "comment 59");
}

// v1's watch answer serves video, related and comments, which need only their own continuation
// request. After v2's answer, related("v1") asks for v1 again, so v1's answer was no longer kept.
TEST(LiveBackend, OneWatchAnswerServesDetailsRelatedAndComments) {
    FakeSite site;
    site.answer("next:v1", details_answer("v1", comments_section("tok1")));
    site.answer("next:v2", details_answer("v2", ""));
    site.answer("comments:tok1", comments_answer(3));
    auto backend = site.backend();
    ASSERT_TRUE(backend->video("v1"));
    ASSERT_TRUE(backend->related("v1"));
    ASSERT_TRUE(backend->comments("v1"));
    ASSERT_TRUE(backend->video("v2"));
    ASSERT_TRUE(backend->related("v1")) << "another video's answer took its place";
    EXPECT_EQ(site.asked(), (std::vector<std::string>{"next:v1", "comments:tok1", "next:v2", "next:v1"}));

    // A failed answer is not kept: the next call asks again.
    FakeSite failing;
    auto other = failing.backend();
    // This call fails on the fake's 404. The answer set after it is fetched by the next call, so
    // the failure was not kept.
    EXPECT_FALSE(other->video("v3"));
    failing.answer("next:v3", details_answer("v3", ""));
    EXPECT_TRUE(other->related("v3"));
    EXPECT_EQ(failing.asked(), (std::vector<std::string>{"next:v3", "next:v3"}));
}

// Two calls for the same video at once (its page and a row's facts, say) share one watch answer,
// also when it fails: each gets the failure, and the site is asked once. The failure is not kept:
// a later call asks again and gets the page.
TEST(LiveBackend, CallsSharingAFailedWatchAnswerEachFailAndALaterCallAsksAgain) {
    // Captures log events so the test can see the second caller announce that it is waiting.
    mavo::log::Capture log;
    test_support::Gate held;
    std::atomic<int> asked = 0;
    std::atomic<bool> fails = true;
    test_support::LoopbackServer site([&](httplib::Server& s) {
        s.Post("/youtubei/v1/next", [&](const httplib::Request&, httplib::Response& res) {
            ++asked;
            // Once fails is cleared, this answers at once with v1's watch answer. Until then each
            // request blocks on the gate, then fails with 500 and an HTML body.
            if (!fails) return res.set_content(details_answer("v1", ""), "application/json");
            (void)held.wait(30s);
            res.status = 500;
            res.set_content("<html>Internal error</html>", "text/html");
        });
    });
    ServiceHosts hosts = ServiceHosts::defaults();
    hosts.site = site.url();
    // The held answer must outlast the wait for the second caller, however busy the machine.
    mavo_site::ClientSettings settings;
    settings.timeout = 90s;
    auto built = LiveBackend::new_metadata_only(hosts, settings);
    ASSERT_TRUE(built);
    const LiveBackend& backend = **built;

    std::optional<BackendResult<CataloguePage>> page, related;
    std::thread page_call([&] { page = backend.video("v1"); });
    std::thread related_call([&] { related = backend.related("v1"); });
    // The log message is the only sign that the second thread is waiting on the first's request.
    // The loop polls for it for up to 30 s before opening the gate, so both calls share that one
    // request.
    const auto second_caller_waits = [&] {
        for (const auto& event : log.events())
            if (event.message == "waiting for the watch answer another call asked for") return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!second_caller_waits() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    held.open();
    page_call.join();
    related_call.join();
    ASSERT_TRUE(second_caller_waits());
    ASSERT_TRUE(page && related);
    ASSERT_FALSE(*page);
    // Each caller's error carries its own operation's prefix, even though both shared one answer.
    EXPECT_EQ(page->error().message(), "video: HTTP status 500");
    ASSERT_FALSE(*related);
    EXPECT_EQ(related->error().message(), "related: HTTP status 500");
    EXPECT_EQ(asked, 1);

    fails = false;
    auto again = backend.video("v1");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(std::get<catalogue_page::Video>(*again).video.title, "Watched");
    // The failure was not kept, so this call made a second request and succeeded.
    EXPECT_EQ(asked, 2);
}

// A watch answer with no comment section needs no comments request. It gives an empty list, not an
// error.
TEST(LiveBackend, CommentsOfAVideoWithoutACommentPageAreEmptyAfterOneRequest) {
    FakeSite site;
    site.answer("next:v1", details_answer("v1", ""));
    auto comments = site.backend()->comments("v1");
    ASSERT_TRUE(comments) << comments.error().message();
    EXPECT_TRUE(comments->empty());
    EXPECT_EQ(site.asked(), std::vector<std::string>{"next:v1"});
}

// Uploads take the creator's name and id from the page's metadata. The handle is the last path
// part of the vanity URL, and the banner, absent from the answer, is empty. "28 views" reads as
// 28.
TEST(LiveBackend, CreatorUploadsTakeThePagesCreator) {
    FakeSite site;
    site.answer("browse:UCmaker",
                R"({"metadata": {"channelMetadataRenderer": {"externalId": "UCmaker", "title": "Maker",
        "description": "We make", "vanityChannelUrl": "http://www.example/@maker",
        "avatar": {"thumbnails": [{"url": "https://yt3.test/m", "width": 900, "height": 900}]}}},
        "contents": {"twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer": {"selected": true, "content": {"richGridRenderer":
        {"contents": [{"richItemRenderer": {"content": {"lockupViewModel": {"contentId": "up1", "contentType": "LOCKUP_CONTENT_TYPE_VIDEO",
        "metadata": {"lockupMetadataViewModel": {"title": {"content": "Upload"}, "metadata": {"contentMetadataViewModel": {"metadataRows":
        [{"metadataParts": [{"text": {"content": "28 views"}}, {"text": {"content": "13 days ago"}}]}]}}}}}}}}]}}}}]}}})");
    auto page = site.backend()->channel("UCmaker");
    ASSERT_TRUE(page) << page.error().message();
    const auto& channel_page = std::get<catalogue_page::Channel>(*page);
    EXPECT_EQ(channel_page.channel.name, "Maker");
    EXPECT_EQ(channel_page.channel.handle, "@maker");
    EXPECT_EQ(channel_page.channel.avatar_url, "https://yt3.test/m");
    EXPECT_EQ(channel_page.channel.banner_url, "");
    ASSERT_EQ(channel_page.uploads.size(), 1u);
    EXPECT_EQ(channel_page.uploads[0].channel_name, "Maker");
    EXPECT_EQ(channel_page.uploads[0].channel_id, "UCmaker");
    EXPECT_EQ(channel_page.uploads[0].views, 28u);
}

// Through the Backend interface, playlist keeps the refusing default, so playlists resolve only
// through LiveBackend::fetch_playlist. That call asks with a VL prefix on the id. The playlist has
// no owner, so its creator is Unknown, and its thumbnail comes from the first video.
TEST(LiveBackend, PlaylistsResolveOnlyOutsideTheInterface) {
    FakeSite site;
    site.answer("browse:VLPL1", R"({"metadata": {"playlistMetadataRenderer": {"title": "List"}},
        "header": {"playlistHeaderRenderer": {"playlistId": "PL1"}},
        "contents": {"twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer": {"selected": true, "content":
        {"playlistVideoListRenderer": {"contents": [{"playlistVideoRenderer": {"videoId": "p1", "title": {"runs": [{"text": "One"}]}}},
        {"playlistVideoRenderer": {"videoId": "p2"}}]}}}}]}}})");
    auto backend = site.backend();
    const Backend& as_interface = *backend;
    auto refused = as_interface.playlist("PL1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "this backend cannot resolve playlists");

    auto page = backend->fetch_playlist("PL1");
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(page->playlist.id, "PL1");
    EXPECT_EQ(page->playlist.title, "List");
    EXPECT_EQ(page->playlist.channel_name, "Unknown");
    EXPECT_EQ(page->playlist.video_ids, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(page->playlist.thumbnail_url, "https://img.test/vi/p1/hqdefault.jpg");  // the first video's
    EXPECT_EQ(page->videos.size(), 2u);
}

// fetch of a Trending query must give a page equal to what trending() gives.
TEST(LiveBackend, FetchOfTrendingAnswersWhatTrendingDoes) {
    FakeSite site;
    site.answer("trending",
                R"({"contents": {"twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer": {"selected": true,
        "content": {"sectionListRenderer": {"contents": [{"itemSectionRenderer": {"contents": [{"shelfRenderer": {"content":
        {"expandedShelfContentsRenderer": {"items": [)" +
                    k_video_item + "]}}}}]}}]}}}}]}}}");
    auto backend = site.backend();
    auto direct = backend->trending();
    auto fetched = backend->fetch(catalogue_query::Trending{});
    ASSERT_TRUE(direct && fetched);
    EXPECT_EQ(*direct, *fetched);
    EXPECT_EQ(std::get<catalogue_page::Videos>(*direct).videos.size(), 1u);
}

// Error texts begin with the operation's name. The site's status goes in parentheses when the body
// carries one, and a body that is not JSON is reported as such. Comments, popular_search and
// playlist errors also name the id or the quoted query. The comments-page case fails because the
// token "gone" has no answer.
TEST(LiveBackend, FailuresCarryTheOperationsText) {
    FakeSite site;
    site.answer("trending", R"({"error": {"code": 400, "status": "INVALID_ARGUMENT"}})", 400);
    site.answer("search", "<html>", 200);
    site.answer("next:ok", details_answer("ok", comments_section("gone")));
    auto backend = site.backend();

    struct Case {
        std::string name;
        std::function<std::optional<std::string>()> run;
        std::string text;
    };
    auto error_of = [](const auto& result) -> std::optional<std::string> {
        if (result) return std::nullopt;
        return result.error().message();
    };
    const Case cases[] = {
        {"trending", [&] { return error_of(backend->trending()); }, "trending: HTTP status 400 (INVALID_ARGUMENT)"},
        {"search", [&] { return error_of(backend->search("x")); }, "search: answer is not JSON"},
        {"search_items", [&] { return error_of(backend->search_items("x")); }, "search_items: answer is not JSON"},
        {"video", [&] { return error_of(backend->video("nope")); }, "video: HTTP status 404 (NOT_FOUND)"},
        {"related", [&] { return error_of(backend->related("nope")); }, "related: HTTP status 404 (NOT_FOUND)"},
        {"channel", [&] { return error_of(backend->channel("UCnope")); }, "channel: HTTP status 404 (NOT_FOUND)"},
        {"comments details", [&] { return error_of(backend->comments("nope")); },
         "comments details nope: HTTP status 404"},
        {"comments page", [&] { return error_of(backend->comments("ok")); }, "comments page ok: HTTP status 404"},
        {"popular", [&] { return error_of(backend->popular_search("news")); },
         "popular_search \"news\": HTTP status 404"},
        {"playlist", [&] { return error_of(backend->fetch_playlist("PLnope")); }, "playlist PLnope: HTTP status 404"},
    };
    for (const auto& c : cases) {
        auto text = c.run();
        ASSERT_TRUE(text) << c.name;
        // rfind at 0 is a starts-with test, so text may follow the expected prefix.
        EXPECT_EQ(text->rfind(c.text, 0), 0u) << c.name << ": " << *text;
    }
}

// The worker rests a service that timed out; it can only tell a time-out from other failures by
// the error's flag.
TEST(LiveBackend, ASiteThatTakesTooLongFailsAsTimedOut) {
    test_support::Gate gate;
    test_support::LoopbackServer slow([&](httplib::Server& s) {
        s.Post(R"(/youtubei/v1/(\w+))", [&](const httplib::Request&, httplib::Response& res) {
            // Holds each answer for up to 5 s, well past the 200 ms timeout set below.
            gate.wait(5s);
            res.set_content("{}", "application/json");
        });
    });
    ServiceHosts hosts = ServiceHosts::defaults();
    hosts.site = slow.url();
    mavo_site::ClientSettings settings;
    settings.timeout = 200ms;
    auto backend = LiveBackend::new_metadata_only(hosts, settings);
    ASSERT_TRUE(backend);
    auto answer = (*backend)->search("q");
    // The gate opens only after the call returns, so the held handler can finish and the server
    // can stop.
    gate.open();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().timed_out()) << answer.error().message();
    EXPECT_EQ(answer.error().message().rfind("search: timed out", 0), 0u) << answer.error().message();

    FakeSite site;  // answers 404 to everything: a failure, but no time-out
    auto refused = site.backend()->search("q");
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().timed_out());
}

// An age gate in place of the content fails with the gate header's text, prefixed by the
// operation.
TEST(LiveBackend, AnAgeGatedCreatorPageFailsWithTheSitesWords) {
    FakeSite site;
    site.answer("browse:UCgated",
                R"({"contents": {"twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer": {"selected": true,
        "content": {"sectionListRenderer": {"contents": [{"channelAgeGateRenderer": {"channelTitle": "Distillery",
        "header": {"runs": [{"text": "Sign in to view this channel"}]}}}]}}}}]}}})");
    auto page = site.backend()->channel("UCgated");
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), "channel: Sign in to view this channel");
}

// Reads a recorded answer from the REKO_SITE_RECORDINGS directory. A missing file yields an empty
// string.
std::string recording(const std::string& name) {
    std::ifstream in(std::string(REKO_SITE_RECORDINGS) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The site's recorded refusals, replayed on loopback: each is a failure whose text is the site's
// own sentence, marked so, and nothing of the page that was not given.
TEST(LiveBackend, AnAnswerOfOnlyAnErrorAlertFailsWithTheSitesSentence) {
    FakeSite site;
    site.answer("browse:UCoaO4U_p7G7AwalqSbGCZOA", recording("more/channel-removed-2026.json"));
    site.answer("browse:VLPL11111111111111111111111111111111", recording("more/playlist-missing-2026.json"));
    site.answer("next:it3OtbTxQk0", recording("more/next-ratingsdisabled-2026.json"));
    site.answer("next:gone0000000",
                R"({"alerts":[{"alertRenderer":{"type":"ERROR","text":{"simpleText":"Video unavailable"}}}]})");
    // An empty object, which holds neither content nor an alert.
    site.answer("next:blank000000", "{}");
    site.answer("next:notice00000", recording("more/next-unavailable-2026.json"));
    site.answer("browse:UCblank", "{}");
    site.answer("browse:VLPLblank", "{}");
    auto backend = site.backend();

    struct Case {
        std::string name;
        std::function<std::optional<BackendError>()> run;
        BackendError error;
    };
    auto error_of = [](const auto& result) -> std::optional<BackendError> {
        if (result) return std::nullopt;
        return result.error();
    };
    const Case cases[] = {
        {"removed creator", [&] { return error_of(backend->channel("UCoaO4U_p7G7AwalqSbGCZOA")); },
         BackendError::site_sentence("This channel was removed because it violated our Community Guidelines.")},
        {"missing playlist", [&] { return error_of(backend->fetch_playlist("PL11111111111111111111111111111111")); },
         BackendError::site_sentence("The playlist does not exist.")},
        {"comments turned off", [&] { return error_of(backend->comments("it3OtbTxQk0")); },
         BackendError::site_sentence("Comments are turned off.")},
        {"video behind an alert", [&] { return error_of(backend->video("gone0000000")); },
         BackendError::site_sentence("Video unavailable")},
        {"its related videos", [&] { return error_of(backend->related("gone0000000")); },
         BackendError::site_sentence("Video unavailable")},
        {"a notice in the video's place", [&] { return error_of(backend->video("notice00000")); },
         BackendError::site_sentence("This video isn't available any more")},
        {"an answer without a video", [&] { return error_of(backend->video("blank000000")); },
         BackendError::empty_answer("video: the answer held no video")},
        {"an answer without a creator", [&] { return error_of(backend->channel("UCblank")); },
         BackendError::empty_answer("channel: the answer held no creator page")},
        {"an answer without a playlist", [&] { return error_of(backend->fetch_playlist("PLblank")); },
         BackendError::empty_answer("playlist PLblank: the answer held no playlist")},
    };
    for (const auto& c : cases) {
        auto error = c.run();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(*error, c.error) << c.name << ": " << error->message();
    }

    // Hidden likes are no count: 0, which the pages leave out.
    auto hidden = backend->video("it3OtbTxQk0");
    ASSERT_TRUE(hidden) << hidden.error().message();
    EXPECT_EQ(std::get<catalogue_page::Video>(*hidden).video.likes, 0u);
    // The recorded answer that refuses comments still yields the video page.
    EXPECT_EQ(std::get<catalogue_page::Video>(*hidden).video.title, "Introduction to Doodle for Google 2023");
}

// The page waits on what it asked for: an answer that names another id settles it all the same.
TEST(LiveBackend, AnAnswerNamingAnotherIdIsTakenAsTheOneAskedFor) {
    FakeSite site;
    const std::string other_creator = R"({"metadata": {"channelMetadataRenderer": {"externalId": "UCmoved",
        "title": "Moved", "vanityChannelUrl": "http://www.example/@moved"}}})";
    site.answer("browse:UCasked", other_creator);
    site.answer("browse:@asked", other_creator);
    site.answer("browse:VLPLasked", R"({"metadata": {"playlistMetadataRenderer": {"title": "List"}},
        "header": {"playlistHeaderRenderer": {"playlistId": "PLother"}}})");
    auto backend = site.backend();

    // Asked by id, the backend keeps the asked id over the one the answer names.
    auto by_id = backend->channel("UCasked");
    ASSERT_TRUE(by_id) << by_id.error().message();
    EXPECT_EQ(std::get<catalogue_page::Channel>(*by_id).channel.id, "UCasked");
    EXPECT_EQ(std::get<catalogue_page::Channel>(*by_id).channel.name, "Moved");

    // Asked by handle, the backend takes the answer's id and keeps the asked handle.
    auto by_handle = backend->channel("@asked");
    ASSERT_TRUE(by_handle) << by_handle.error().message();
    EXPECT_EQ(std::get<catalogue_page::Channel>(*by_handle).channel.id, "UCmoved");
    EXPECT_EQ(std::get<catalogue_page::Channel>(*by_handle).channel.handle, "@asked");

    // The playlist keeps the asked id too, whatever id the header names.
    auto playlist = backend->fetch_playlist("PLasked");
    ASSERT_TRUE(playlist) << playlist.error().message();
    EXPECT_EQ(playlist->playlist.id, "PLasked");
    EXPECT_EQ(playlist->playlist.title, "List");
}

// The count text's last word picks the audience. The live-now badge makes a video live only when
// people are watching, not when they are waiting.
TEST(LiveBackend, LiveViewersAndPeopleWaitingAreNotViews) {
    const struct {
        std::string count_text;
        std::string badge_style;
        Audience audience;
        bool live;
    } cases[] = {
        {"1,234 views", "", Audience::Views, false},
        {"10,226 watching", "BADGE_STYLE_TYPE_LIVE_NOW", Audience::Watching, true},
        {"6 waiting", "BADGE_STYLE_TYPE_LIVE_NOW", Audience::Waiting, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count_text);
        FakeSite site;
        std::string badges =
            c.badge_style.empty() ? "[]" : R"([{"metadataBadgeRenderer": {"style": ")" + c.badge_style + R"("}}])";
        site.answer("search",
                    search_answer(R"({"videoRenderer": {"videoId": "vid1", "viewCountText": {"simpleText": ")" +
                                  c.count_text + R"("}, "badges": )" + badges + "}}"));
        auto page = site.backend()->search("q");
        ASSERT_TRUE(page) << page.error().message();
        const auto& videos = std::get<catalogue_page::Videos>(*page).videos;
        ASSERT_EQ(videos.size(), 1u);
        EXPECT_EQ(videos[0].audience, c.audience);
        EXPECT_EQ(videos[0].live, c.live);
    }
}

// The metadata-only mode names itself. A site that is not a web address fails the build with a
// message that starts "sitekit build: ".
TEST(LiveBackend, IsNamedByItsModeAndRefusesASiteThatIsNotAWebAddress) {
    FakeSite site;
    EXPECT_EQ(site.backend()->name(), "no_botguard (metadata only)");

    ServiceHosts hosts = ServiceHosts::defaults();
    hosts.site = "file:///etc";
    auto refused = LiveBackend::new_metadata_only(hosts);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message().rfind("sitekit build: ", 0), 0u) << refused.error().message();
}

}  // namespace
}  // namespace reko
