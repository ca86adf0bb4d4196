// Without yt-dlp the video-site backend is the worker's only source: each page the user opens is
// asked of the site once, whatever the site answers, against its recorded answers on loopback.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "backend/live_backend.h"
#include "fakes.h"
#include "tests/support/loopback_server.h"

namespace reko::test_fetch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto k_patience = 30s;
// The recorded watch answer, and the comments page its token asks for.
constexpr std::string_view k_video_id = "bjFtFMilb34";

std::string recording(const std::string& name) {
    const char* dir = std::getenv("REKO_SITE_RECORDINGS");
    std::ifstream in(std::string(dir ? dir : REKO_SITE_RECORDINGS) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The recorded watch answer without the video's own information: only its related videos.
std::string related_only() {
    json answer = json::parse(recording("next-1.json"));
    json& contents = answer["contents"]["twoColumnWatchNextResults"]["results"]["results"]["contents"];
    json kept = json::array();
    for (const json& item : contents)
        if (!item.contains("videoPrimaryInfoRenderer") && !item.contains("videoSecondaryInfoRenderer"))
            kept.push_back(item);
    contents = kept;
    return answer.dump();
}

// The site's API on loopback, counting every call it is asked by endpoint, with "comments" for a
// watch answer's continuation. A watch page can be made to fail, and a search to stall until the
// test ends; what it does not serve gets the site's 404, counted all the same.
class CountingSite {
public:
    // The recorded answer; a server error; the site's notice in the video's place; related videos
    // without the video.
    enum class Next { Recorded, Fails, Notice, RelatedOnly };

    explicit CountingSite(Next next = Next::Recorded, bool search_stalls = false)
        : next_(next), search_stalls_(search_stalls) {}
    ~CountingSite() { stalled_.open(); }

    int asked(const std::string& what) {
        std::lock_guard lock(mutex_);
        return counts_[what];
    }
    std::map<std::string, int> all_asked() {
        std::lock_guard lock(mutex_);
        return counts_;
    }
    std::string url() const { return server_.url(); }

private:
    void count(const std::string& what) {
        std::lock_guard lock(mutex_);
        ++counts_[what];
    }

    void answer(const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        const std::string endpoint = req.matches[1];
        const bool comments = endpoint == "next" && body.contains("continuation");
        count(comments ? "comments" : endpoint);
        if (endpoint == "search") {
            if (search_stalls_) (void)stalled_.wait(k_patience);
            return res.set_content(recording("search-1.json"), "application/json");
        }
        if (comments) return res.set_content(recording("comments-1.json"), "application/json");
        if (endpoint == "next") {
            switch (next_) {
                case Next::Recorded:
                    return res.set_content(recording("next-1.json"), "application/json");
                case Next::Fails:
                    res.status = 500;
                    return res.set_content("<html>Internal error</html>", "text/html");
                case Next::Notice:
                    return res.set_content(recording("more/next-unavailable-2026.json"), "application/json");
                case Next::RelatedOnly:
                    return res.set_content(related_only(), "application/json");
            }
        }
        res.status = 404;
    }

    const Next next_;
    const bool search_stalls_;
    test_support::Gate stalled_;
    std::mutex mutex_;
    std::map<std::string, int> counts_;
    test_support::LoopbackServer server_{[this](httplib::Server& s) {
        s.Post(R"(/youtubei/v1/(\w+))",
               [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        // Anything else the client might ask is counted under its method and path.
        const auto other = [this](const httplib::Request& req, httplib::Response& res) {
            count(req.method + " " + req.path);
            res.status = 404;
        };
        s.Get(".*", other);
        s.Post(".*", other);
    }};
};

// No yt-dlp: the worker falls back to the web-API backend on the loopback site.
FetchWorkerSetup site_only(const CountingSite& site) {
    FetchWorkerSetup setup = scripted_setup(std::nullopt, std::nullopt);
    setup.hosts.site = site.url();
    mavo_site::ClientSettings settings;
    settings.timeout = 2s;
    setup.build_site_backend = live_site_backend(setup.hosts, settings);
    return setup;
}

TEST(FetchWorkerSiteCalls, ASearchIsOneCallOfTheSite) {
    CountingSite site;
    RunningWorker worker(site_only(site));
    worker.submit(FetchRequest::search("test"));
    ASSERT_TRUE(worker.wait_for("SearchResults test", k_patience));
    EXPECT_EQ(site.asked("search"), 1);
    EXPECT_FALSE(worker.saw("SearchResults test videos=[]")) << "its videos come from that one answer";
}

TEST(FetchWorkerSiteCalls, AStalledSearchIsOneCallToItsTimeLimit) {
    CountingSite site(CountingSite::Next::Recorded, true);
    RunningWorker worker(site_only(site));
    worker.submit(FetchRequest::search("test"));
    ASSERT_TRUE(worker.wait_for("SearchResults test videos=[] channels=[] playlists=[] failure=", k_patience));
    EXPECT_EQ(site.asked("search"), 1);
}

// The watch page as the window opens it: the video's details, its related videos and comments
// (and, once answered, the facts of the same video for a row that shows it) from one answer. An
// answer without the video says why; its related videos are kept all the same.
TEST(FetchWorkerSiteCalls, AWatchPageIsOneCallOfTheSiteAnsweredOrNot) {
    const std::string id(k_video_id);
    struct Case {
        const char* what;
        CountingSite::Next next;
        int comments;
        std::vector<std::string> seen;
        std::vector<std::string> unseen;
    };
    const Case cases[] = {
        {"answered", CountingSite::Next::Recorded, 1, {"VideoDetails " + id, "Comments " + id}, {"PageUnavailable"}},
        {"failed",
         CountingSite::Next::Fails,
         0,
         {"PageUnavailable video " + id + ": video: HTTP status 500"},
         {"VideoDetails", "Comments", "RelatedVideos"}},
        {"the site's notice",
         CountingSite::Next::Notice,
         0,
         {"PageUnavailable video " + id + ": This video isn't available any more (the site's sentence)"},
         {"VideoDetails", "Comments", "RelatedVideos"}},
        {"related videos only",
         CountingSite::Next::RelatedOnly,
         0,
         {"PageUnavailable video " + id + ": video: the answer held no video",
          "RelatedVideos " + id + " [ppneOEXQd4M,"},
         {"VideoDetails", "Comments"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingSite site(c.next);
        RunningWorker worker(site_only(site));
        worker.submit(FetchRequest::video(id));
        if (c.next == CountingSite::Next::Recorded) worker.submit(FetchRequest::video_facts(id));
        // The catalogue thread takes the search after the video's request is done.
        worker.submit(FetchRequest::search("after"));
        ASSERT_TRUE(worker.wait_for("SearchResults after", k_patience));
        ASSERT_TRUE(worker.wait_until_free(k_patience));
        std::map<std::string, int> expected{{"next", 1}, {"search", 1}};
        if (c.comments > 0) expected["comments"] = c.comments;
        EXPECT_EQ(site.all_asked(), expected) << "every call the page made, and the search after it";
        for (const std::string& note : c.seen) EXPECT_TRUE(worker.saw(note)) << note;
        for (const std::string& note : c.unseen) EXPECT_FALSE(worker.saw(note)) << note;
    }
}

}  // namespace
}  // namespace reko::test_fetch
