// Every call of the site a watch page makes, counted on loopback: the watch answer, its comments
// page and the page of the creator the details name, each once, and the creator's page not again
// while its answer is fresh nor soon after it failed; nothing further for a watch answer that failed.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
// The recorded watch answer (by Le Monde) serves every video asked for; the comments page its
// token asks for is recorded beside it.
constexpr std::string_view k_named_creator = "UCYpRDnhk5H8h16jpS84uqsA";
constexpr std::string_view k_card_creator = "UCcardcardcardcardcard00";
constexpr std::string_view k_by_named = "bjFtFMilb34";
constexpr std::string_view k_also_by_named = "alsoNamed01";
constexpr std::string_view k_by_card = "byTheCard01";
constexpr std::string_view k_failing = "failing0001";

std::string video_renderer(std::string_view id, std::string_view creator_id, std::string_view creator_name) {
    return std::string(R"({"videoRenderer": {"videoId": ")") + std::string(id) +
           R"(", "title": {"runs": [{"text": "Card of )" + std::string(id) +
           R"("}]}, "ownerText": {"runs": [{"text": ")" + std::string(creator_name) +
           R"(", "navigationEndpoint": {"browseEndpoint": {"browseId": ")" + std::string(creator_id) +
           R"("}}}]}, "channelThumbnailSupportedRenderers": {"channelThumbnailWithLinkRenderer": {"thumbnail":
           {"thumbnails": [{"url": "https://img.example/avatar.jpg", "width": 68, "height": 68}]}}},
           "viewCountText": {"simpleText": "277,000 views"}}})";
}

// The cards the user opens the watch pages from. Each card's creator has an avatar and no
// subscriber count, so the search asks for no creator and each watch page would.
std::string search_answer() {
    return R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[
        {"itemSectionRenderer":{"contents":[)" +
           video_renderer(k_by_named, k_named_creator, "Le Monde") + "," +
           video_renderer(k_also_by_named, k_named_creator, "Le Monde") + "," +
           video_renderer(k_by_card, k_card_creator, "Card Creator") + "," +
           video_renderer(k_failing, k_named_creator, "Le Monde") + "]}}]}}}}}";
}

// A creator's page that shows no subscriber count (the creator hides it) and lists nothing.
std::string creator_answer() {
    return R"({"metadata":{"channelMetadataRenderer":{"title":"Le Monde","externalId":")" +
           std::string(k_named_creator) + R"("}}})";
}

// The site on loopback, keeping a line for each call: "next <video id>", "comments",
// "browse <creator id>", "search <query>"; the home feed's calls are left out.
class CountingSite {
public:
    explicit CountingSite(bool creator_answers) : creator_answers_(creator_answers) {}

    std::string url() const { return site_.url(); }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    size_t count(const std::string& call) const {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call));
    }

private:
    std::optional<test_support::SiteAnswer> answer(const test_support::SiteCall& call) {
        const bool home_feed = call.id == "FEtrending" || (call.endpoint == "search" && call.body.contains("params"));
        if (home_feed) return std::nullopt;
        if (call.endpoint == "next" && call.body.contains("continuation")) {
            note("comments");
            return test_support::SiteAnswer{road::recording("comments-1.json")};
        }
        note(call.endpoint + " " + (call.endpoint == "search" ? call.body.value("query", "") : call.id));
        if (call.endpoint == "search") return test_support::SiteAnswer{search_answer()};
        if (call.endpoint == "next" && call.id == k_failing)
            return test_support::SiteAnswer{"<html><body>Server Error</body></html>", 500, "text/html"};
        if (call.endpoint == "next") return test_support::SiteAnswer{road::recording("next-1.json")};
        if (call.endpoint == "browse" && creator_answers_) return test_support::SiteAnswer{creator_answer()};
        return std::nullopt;  // the site's JSON 404
    }

    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    const bool creator_answers_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    test_support::FakeSite site_{[this](const test_support::SiteCall& call) { return answer(call); }};
};

// The live window, its search for the cards done.
struct Window {
    explicit Window(const CountingSite& site) : app(test_app::live_app(road::web_api_setup(site.url()))) {
        EXPECT_TRUE(ui::local_state::publish(*app.search_cell(), "cards").published);
        test_app::run_intents(app, doc, {Intent::Search{}});
        EXPECT_TRUE(test_app::frames_until(app, doc, k_patience,
                                           [](const RekoApp& a) { return a.state().find_video(k_failing); }));
    }

    // Opens the watch page from Home, as from the card, and waits until the page has all it asked
    // for and the worker has nothing left to do.
    void watch(std::string_view id, const std::function<bool(const RekoApp&)>& settled) {
        test_app::run_intents(app, doc, {Intent::Navigate{Route::home()}});
        test_app::run_intents(app, doc, {Intent::OpenVideo{std::string(id)}});
        EXPECT_TRUE(test_app::frames_until(app, doc, k_patience, settled)) << id;
        EXPECT_TRUE(test_app::frames_until(app, doc, k_patience, [](const RekoApp& a) { return !a.fetch_busy(); }));
    }

    mavo::doc::Document doc;
    RekoApp app;
};

bool creator_settled(const Catalogue& m, std::string_view creator) {
    return m.channel_upload_ids.contains(std::string(creator)) || m.channel_trouble.contains(std::string(creator));
}

std::function<bool(const RekoApp&)> page_and_creator_settled(std::string_view video) {
    return [video](const RekoApp& a) {
        const Catalogue& m = a.state();
        const Video* v = m.find_video(video);
        return v && m.detailed_video_ids.contains(std::string(video)) && !v->comments.empty() &&
               creator_settled(m, k_named_creator);
    };
}

std::vector<std::string> sorted(std::vector<std::string> calls) {
    std::sort(calls.begin(), calls.end());
    return calls;
}

TEST(WatchCallsRoad, AWatchPageAsksTheSiteOnceForEachThingItShows) {
    CountingSite site(/*creator_answers=*/true);
    Window window(site);
    const auto calls_since = [&site](size_t before) {
        const std::vector<std::string> calls = site.calls();
        return sorted(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()));
    };

    // A watch answer that failed: nothing else is asked, and the page says so under the card's title.
    size_t before = site.calls().size();
    window.watch(k_failing, [](const RekoApp& a) { return a.state().video_trouble.contains(std::string(k_failing)); });
    EXPECT_EQ(calls_since(before), std::vector<std::string>{"next " + std::string(k_failing)});
    EXPECT_EQ(window.app.state().find_video(k_failing)->title, "Card of " + std::string(k_failing));

    // The card names another creator than the details do: the one the details name is asked for.
    before = site.calls().size();
    window.watch(k_by_card, page_and_creator_settled(k_by_card));
    EXPECT_EQ(calls_since(before),
              sorted({"next " + std::string(k_by_card), "comments", "browse " + std::string(k_named_creator)}));

    // More videos of that creator, one of them twice: its answer is fresh, though it has no count.
    before = site.calls().size();
    for (std::string_view id : {k_by_named, k_also_by_named, k_by_named})
        window.watch(id, page_and_creator_settled(id));
    EXPECT_EQ(calls_since(before),
              sorted({"next " + std::string(k_by_named), "comments", "next " + std::string(k_also_by_named), "comments",
                      "next " + std::string(k_by_named), "comments"}));
    EXPECT_EQ(site.count("browse " + std::string(k_card_creator)), 0u);
    EXPECT_EQ(site.count("search cards"), 1u);
}

// A creator whose page the site refuses is asked for once, however many of its videos are opened.
TEST(WatchCallsRoad, ACreatorThatFailedIsNotAskedAgainByTheNextWatchPages) {
    CountingSite site(/*creator_answers=*/false);
    Window window(site);
    for (std::string_view id : {k_by_named, k_also_by_named, k_by_named})
        window.watch(id, page_and_creator_settled(id));
    EXPECT_EQ(site.count("browse " + std::string(k_named_creator)), 1u);
    EXPECT_TRUE(window.app.state().channel_trouble.contains(std::string(k_named_creator)));
}

}  // namespace
}  // namespace reko
