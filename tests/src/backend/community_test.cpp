// The community-service readers and their 404 rules, against a loopback server.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "backend/community.h"
#include "tests/support/loopback_server.h"

namespace reko {
namespace {

using mavo::json::Json;

// A body that is not JSON fails the test and yields a default Json, so the reader under test still
// runs.
Json parse(std::string_view text) {
    auto j = mavo::json::parse(text);
    EXPECT_TRUE(j.has_value()) << text;
    return j ? *j : Json();
}

// Five seconds bounds each request to the loopback server.
mavo_net::http::Client client() {
    return *mavo_net::http::blocking_client().user_agent("reko/0.1 (+mavo)").timeout(std::chrono::seconds(5)).build();
}

// The value is JSON array text, and the fetch test expects it sent verbatim as the categories
// parameter.
TEST(SponsorSegments, CategoriesParameterListsAllEightInOrder) {
    EXPECT_EQ(sponsor_categories_param(),
              R"(["sponsor","selfpromo","interaction","intro","outro","preview","music_offtopic","filler"])");
}

// The cases set the reading rules. An element is dropped if its category is unknown (case counts,
// so "Sponsor" is unknown) or not text, or if its segment is not a list. A missing or non-numeric
// start becomes 0, and a missing or non-numeric end becomes the start. Votes that are not integers
// become 0. A body that is not a list yields nothing. Results are sorted by start, and equal
// starts keep the service's order.
TEST(SponsorSegments, ElementsAreReadLeniently) {
    struct Case {
        const char* what;
        const char* body;
        std::vector<Segment> expected;
    };
    const Case cases[] = {
        {"full element",
         R"([{"category":"intro","segment":[1.5,9],"votes":-2}])",
         {{SponsorCategory::Intro, 1.5, 9, -2}}},
        {"one bound", R"([{"category":"sponsor","segment":[30]}])", {{SponsorCategory::Sponsor, 30, 30, 0}}},
        {"no bounds", R"([{"category":"filler","segment":[]}])", {{SponsorCategory::Filler, 0, 0, 0}}},
        {"end not a number",
         R"([{"category":"outro","segment":[5,"x"],"votes":1.5}])",
         {{SponsorCategory::Outro, 5, 5, 0}}},
        {"start not a number", R"([{"category":"preview","segment":[null,8]}])", {{SponsorCategory::Preview, 0, 8, 0}}},
        {"unknown category", R"([{"category":"Sponsor","segment":[1,2]},{"category":"chapter","segment":[1,2]}])", {}},
        {"category not text", R"([{"category":1,"segment":[1,2]},{"segment":[1,2]}])", {}},
        {"segment not a list", R"([{"category":"sponsor","segment":{"0":1}},{"category":"sponsor"}])", {}},
        {"not a list", R"({"category":"sponsor","segment":[1,2]})", {}},
        {"sorted, equal starts in service order",
         R"([{"category":"sponsor","segment":[120,130]},{"category":"intro","segment":[10,11]},
             {"category":"outro","segment":[10,12]}])",
         {{SponsorCategory::Intro, 10, 11, 0},
          {SponsorCategory::Outro, 10, 12, 0},
          {SponsorCategory::Sponsor, 120, 130, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_sponsor_segments(parse(c.body)), c.expected);
    }
}

// The cases set the title rules. Ties go to the later candidate, locked outranks votes, and
// original candidates are never chosen. A negative score disqualifies, and a winner without text
// gives no title rather than a runner-up. Votes "9" and 0.5 both count as 0, so B ties A and wins
// as the later.
TEST(DeArrowBranding, HighestScoringUsableCandidateWins) {
    struct Case {
        const char* what;
        const char* body;
        std::optional<std::string> title;
        std::optional<std::string> thumbnail;
    };
    // Expected thumbnail prefix for video v1. The chosen timestamp is appended as written: 12
    // stays whole and 42.5 keeps its fraction.
    const std::string thumbs = "https://thumbs.test/api/v1/getThumbnail?videoID=v1&time=";
    const Case cases[] = {
        {"ties go to the later", R"({"titles":[{"title":"A","votes":5},{"title":"B","votes":5}]})", "B", std::nullopt},
        {"locked beats votes", R"({"titles":[{"title":"A","votes":100},{"title":"B","votes":-1,"locked":true}]})", "B",
         std::nullopt},
        {"original never chosen",
         R"({"titles":[{"title":"A","votes":0},{"title":"Own","original":true,"locked":true,"votes":50}]})", "A",
         std::nullopt},
        {"downvoted skipped", R"({"titles":[{"title":"A","votes":-3}]})", std::nullopt, std::nullopt},
        {"chosen without text", R"({"titles":[{"title":"A","votes":1},{"votes":9}]})", std::nullopt, std::nullopt},
        {"votes not an integer count as 0", R"({"titles":[{"title":"A","votes":"9"},{"title":"B","votes":0.5}]})", "B",
         std::nullopt},
        {"thumbnail needs a timestamp",
         R"({"thumbnails":[{"votes":9},{"timestamp":"12"},{"original":true,"timestamp":3}]})", std::nullopt,
         std::nullopt},
        {"whole timestamp", R"({"thumbnails":[{"timestamp":12,"votes":1}]})", std::nullopt, thumbs + "12"},
        {"fractional timestamp",
         R"({"thumbnails":[{"timestamp":3,"votes":0},{"timestamp":42.5,"votes":2},{"timestamp":7,"votes":-1}]})",
         std::nullopt, thumbs + "42.5"},
        {"neither list", R"({"randomTime":0.5})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto branding = parse_dearrow_branding(parse(c.body), "v1", "https://thumbs.test");
        EXPECT_EQ(branding.title, c.title);
        EXPECT_EQ(branding.thumbnail, c.thumbnail);
    }
}

// A trailing slash on the base is dropped, and the id is percent-encoded so "a&b=c" cannot add
// query parameters. A base that is not a web address gives no thumbnail at all.
TEST(DeArrowBranding, ThumbnailUrlEncodesTheIdAndNeedsAWebService) {
    EXPECT_EQ(dearrow_thumbnail_url("https://thumbs.test/", "a&b=c", 1),
              "https://thumbs.test/api/v1/getThumbnail?videoID=a%26b%3Dc&time=1");
    auto branding = parse_dearrow_branding(parse(R"({"thumbnails":[{"timestamp":1}]})"), "v1", "javascript:alert(1)");
    EXPECT_FALSE(branding.thumbnail.has_value());
}

// Only a non-negative integer dislikes field counts. Negatives, fractions, text, a missing field
// and a non-object body all give the same error text.
TEST(DislikeCount, ReadsAnUnsignedDislikesField) {
    struct Case {
        const char* body;
        std::optional<uint64_t> count;
    };
    const Case cases[] = {
        {R"({"likes":5,"dislikes":42})", 42},
        {R"({"dislikes":0})", 0},
        {R"({"dislikes":-1})", std::nullopt},
        {R"({"dislikes":1.5})", std::nullopt},
        {R"({"dislikes":"42"})", std::nullopt},
        {R"({"likes":5})", std::nullopt},
        {R"([42])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto count = parse_dislike_count(parse(c.body));
        if (c.count) {
            ASSERT_TRUE(count.has_value());
            EXPECT_EQ(*count, *c.count);
        } else {
            ASSERT_FALSE(count.has_value());
            EXPECT_EQ(count.error(), "no dislikes field in dislike-count response");
        }
    }
}

// One server for the three services; each answers with the status and body the test sets and
// records the query it was asked.
struct Services {
    // Guards every field the handler writes, because the server answers on its own thread.
    std::mutex mutex;
    int status = 200;
    std::string body;
    std::string path;
    // A multimap compares every query parameter, so an extra or repeated parameter fails the
    // equality checks.
    std::multimap<std::string, std::string> params;

    // All three service paths share one handler, so the recorded path is what tells the services
    // apart.
    test_support::LoopbackServer server{[this](httplib::Server& s) {
        auto answer = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            path = req.path;
            params = req.params;
            res.status = status;
            res.set_content(body, "application/json");
        };
        s.Get("/api/skipSegments", answer);
        s.Get("/api/branding", answer);
        s.Get("/votes", answer);
    }};

    // Points all three services at this one server. The thumbnail base is a fixed text because the
    // readers only build thumbnail URLs and never fetch them.
    ServiceHosts hosts() {
        ServiceHosts h;
        h.sponsorblock = h.dearrow = h.dislikes = server.url();
        h.dearrow_thumbnails = "https://thumbs.test";
        return h;
    }
    // The next request to any service gets this status and body.
    void answer(int s, std::string b) {
        std::lock_guard lock(mutex);
        status = s;
        body = std::move(b);
    }
};

// The id "a&b c" must arrive exactly as given, which shows the client encodes it in the query. The
// dislike service takes videoId, while the other two take videoID.
TEST(CommunityFetch, RequestsCarryTheEncodedIdAndTheCategories) {
    Services services;
    auto http = client();
    services.answer(200, R"([{"category":"sponsor","segment":[1,2]}])");
    auto segments = fetch_sponsor_segments(http, services.hosts(), "a&b c");
    ASSERT_TRUE(segments.has_value()) << segments.error();
    EXPECT_EQ(segments->size(), 1u);
    EXPECT_EQ(services.path, "/api/skipSegments");
    EXPECT_EQ(services.params, (std::multimap<std::string, std::string>{{"videoID", "a&b c"},
                                                                        {"categories", sponsor_categories_param()}}));

    services.answer(200, R"({"titles":[],"thumbnails":[{"timestamp":5}]})");
    auto branding = fetch_dearrow_branding(http, services.hosts(), "v1");
    ASSERT_TRUE(branding.has_value()) << branding.error();
    EXPECT_EQ(branding->thumbnail, "https://thumbs.test/api/v1/getThumbnail?videoID=v1&time=5");
    EXPECT_EQ(services.path, "/api/branding");
    EXPECT_EQ(services.params, (std::multimap<std::string, std::string>{{"videoID", "v1"}}));

    services.answer(200, R"({"dislikes":7})");
    auto count = fetch_dislike_count(http, services.hosts(), "v1");
    ASSERT_TRUE(count.has_value()) << count.error();
    EXPECT_EQ(*count, 7u);
    EXPECT_EQ(services.path, "/votes");
    EXPECT_EQ(services.params, (std::multimap<std::string, std::string>{{"videoId", "v1"}}));
}

// A 404 from the segment service means the video has no segments and succeeds empty. The other two
// services report the same 404 as an error, and any other failing status, such as 500, is an error
// for segments too.
TEST(CommunityFetch, OnlySponsorBlocksNotFoundMeansNothing) {
    Services services;
    auto http = client();
    services.answer(404, "Not Found");
    auto segments = fetch_sponsor_segments(http, services.hosts(), "v1");
    ASSERT_TRUE(segments.has_value());
    EXPECT_TRUE(segments->empty());

    auto branding = fetch_dearrow_branding(http, services.hosts(), "v1");
    ASSERT_FALSE(branding.has_value());
    EXPECT_EQ(branding.error(), "HTTP status 404");
    auto count = fetch_dislike_count(http, services.hosts(), "v1");
    ASSERT_FALSE(count.has_value());
    EXPECT_EQ(count.error(), "HTTP status 404");

    services.answer(500, "[]");
    segments = fetch_sponsor_segments(http, services.hosts(), "v1");
    ASSERT_FALSE(segments.has_value());
    EXPECT_EQ(segments.error(), "HTTP status 500");
}

// Markup, truncated and empty bodies each fail all three readers. The deeply nested array must be
// refused as well, even though its brackets balance.
TEST(CommunityFetch, UnreadableAnswersAreErrors) {
    Services services;
    auto http = client();
    for (const char* body :
         {"<html>", "[1,2", "", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"}) {
        SCOPED_TRACE(body);
        services.answer(200, body);
        EXPECT_FALSE(fetch_sponsor_segments(http, services.hosts(), "v1").has_value());
        EXPECT_FALSE(fetch_dearrow_branding(http, services.hosts(), "v1").has_value());
        EXPECT_FALSE(fetch_dislike_count(http, services.hosts(), "v1").has_value());
    }
}

}  // namespace
}  // namespace reko
