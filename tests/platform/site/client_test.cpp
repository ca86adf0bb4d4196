// The request side against a loopback stand-in for the site: paths, bodies, the filter, one
// reused connection, and the error texts of refusals, garbage and time-outs.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/site/client.h"
#include "tests/support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using reko::test_support::Gate;
using reko::test_support::LoopbackServer;

// One request as the fake site received it. The body is parsed without throwing, so a body that is
// not JSON becomes a discarded value; the is_object check in the first test then fails instead of
// an exception escaping on the server's thread.
struct Seen {
    std::string path;
    std::string query;
    json body;
    // The client's source port. Equal ports across requests show that the same connection carried
    // them.
    int remote_port = 0;
    // This header is kept so the test can check that it matches clientVersion in the body, without
    // the test fixing what the version is.
    std::string client_version_header;
};

// A loopback site that answers every matching POST with one fixed body and status, and records
// each request. The handler runs on the server's threads while the test calls seen() from its own
// thread, so seen_ is guarded by mutex_. server_ is declared last, so the fields its handler reads
// are built before it and destroyed after it.
class FakeSite {
public:
    // Answers every POST under /youtubei/v1/ with `answer` and remembers the request.
    explicit FakeSite(std::string answer = "{}", int status = 200)
        : answer_(std::move(answer)), status_(status), server_([this](httplib::Server& s) {
              // The pattern takes any one-word endpoint, so search, browse and next all reach this
              // handler.
              s.Post(R"(/youtubei/v1/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
                  {
                      // The inner block drops the lock before the response is filled in.
                      std::lock_guard lock(mutex_);
                      // The prettyPrint query parameter is stored as `query`, and the first test
                      // expects "false" there on every call.
                      seen_.push_back(Seen{req.path, req.get_param_value("prettyPrint"),
                                           json::parse(req.body, nullptr, false), req.remote_port,
                                           req.get_header_value("X-YouTube-Client-Version")});
                  }
                  res.status = status_;
                  res.set_content(answer_, "application/json");
              });
          }) {}

    // Builds a client aimed at this server with a 5s default timeout. A failed build is recorded
    // as a test failure.
    mavo_site::Client client(std::chrono::milliseconds timeout = 5s) const {
        mavo_site::ClientSettings settings;
        settings.site = server_.url();
        settings.user_agent = "test";
        settings.timeout = timeout;
        auto built = mavo_site::Client::build(settings);
        EXPECT_TRUE(built);
        return std::move(built).value();
    }

    // Returns a copy taken under the lock, so callers can iterate over it while the handler may
    // still be appending.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::string answer_;
    int status_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
    LoopbackServer server_;
};

// Seven calls on one client must give exactly seven POSTs, in call order. Each must hit its
// endpoint, carry its key field and the expected params or none, and send a web context in
// English.
TEST(SiteClient, EachCallPostsToItsEndpointWithAWebContextInEnglish) {
    FakeSite site;
    auto client = site.client();
    (void)client.search("lofi \"beats\"");
    (void)client.search_most_viewed_this_week("news");
    (void)client.trending();
    (void)client.channel_videos("UCabc");
    (void)client.video_details("vid1");
    (void)client.comments("token==");
    (void)client.playlist("PLxyz");

    struct Want {
        std::string path;
        std::string field;
        std::string value;
        std::string params;  // empty: none sent
    };
    // Entries are in the order the calls were made. The params strings are compared byte for byte
    // as the client sends them.
    const Want wants[] = {
        {"/youtubei/v1/search", "query", "lofi \"beats\"", ""},
        {"/youtubei/v1/search", "query", "news", "CAMSBAgDEAE%3D"},
        {"/youtubei/v1/browse", "browseId", "FEtrending", ""},
        {"/youtubei/v1/browse", "browseId", "UCabc", "EgZ2aWRlb3PyBgQKAjoA"},
        {"/youtubei/v1/next", "videoId", "vid1", ""},
        {"/youtubei/v1/next", "continuation", "token==", ""},
        {"/youtubei/v1/browse", "browseId", "VLPLxyz", ""},
    };
    auto seen = site.seen();
    ASSERT_EQ(seen.size(), std::size(wants));  // one request per call
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(wants[i].path + " " + wants[i].value);
        EXPECT_EQ(seen[i].path, wants[i].path);
        EXPECT_EQ(seen[i].query, "false");
        ASSERT_TRUE(seen[i].body.is_object());
        EXPECT_EQ(seen[i].body[wants[i].field], wants[i].value);
        if (wants[i].params.empty()) {
            // When no params are expected, the key must be missing altogether, not merely empty.
            EXPECT_FALSE(seen[i].body.contains("params"));
        } else {
            EXPECT_EQ(seen[i].body["params"], wants[i].params);
        }
        const json& client_context = seen[i].body["context"]["client"];
        EXPECT_EQ(client_context["clientName"], "WEB");
        EXPECT_EQ(client_context["hl"], "en");
        // Whatever the version is, the one in the body must equal the one in the header.
        EXPECT_EQ(client_context["clientVersion"], seen[i].client_version_header);
    }
}

// Four searches on one client. If all captured requests share a single remote port, the client
// reused its connection instead of opening a new one each time.
TEST(SiteClient, CallsInARowShareOneConnection) {
    FakeSite site;
    auto client = site.client();
    for (int i = 0; i < 4; ++i) (void)client.search("q");
    std::set<int> ports;
    for (const auto& s : site.seen()) ports.insert(s.remote_port);
    EXPECT_EQ(ports.size(), 1u);
}

// Each case gets its own FakeSite with a canned body and status. The error text must contain the
// case's fragment, have no line break, and must not be flagged as a time-out.
TEST(SiteClient, FailuresBecomeShortErrorTexts) {
    struct Case {
        std::string name;
        std::string answer;
        int status;
        std::string error_contains;
    };
    // In the second case the status word holds a line break. Its expected fragment stops at the
    // number, and the no-newline check below makes sure that break never reaches the text. The
    // truncated case shows that cut-off JSON with a 200 status is reported as not JSON, just as
    // HTML is.
    const Case cases[] = {
        {"refused with a status word", R"({"error": {"code": 400, "status": "INVALID_ARGUMENT"}})", 400,
         "HTTP status 400 (INVALID_ARGUMENT)"},
        {"server error with an odd status word", R"({"error": {"status": "bad\nthing"}})", 503, "HTTP status 503"},
        {"garbage", "<html>oops</html>", 200, "not JSON"},
        {"truncated", R"({"contents": {"twoColumn)", 200, "not JSON"},
    };
    for (const auto& c : cases) {
        FakeSite site(c.answer, c.status);
        auto answer = site.client().trending();
        ASSERT_FALSE(answer) << c.name;
        EXPECT_NE(answer.error().text.find(c.error_contains), std::string::npos)
            << c.name << ": " << answer.error().text;
        EXPECT_EQ(answer.error().text.find('\n'), std::string::npos) << c.name;
        EXPECT_FALSE(answer.error().timed_out) << c.name;
    }
}

// The handler waits on the gate far longer than the client's 200ms timeout. The call must
// therefore fail as a time-out, both in its text and in its timed_out flag.
TEST(SiteClient, ASiteThatNeverAnswersTimesOut) {
    Gate gate;
    LoopbackServer server([&](httplib::Server& s) {
        s.Post(R"(/youtubei/v1/(\w+))", [&](const httplib::Request&, httplib::Response& res) {
            gate.wait(5s);
            res.set_content("{}", "application/json");
        });
    });
    mavo_site::ClientSettings settings;
    settings.site = server.url();
    settings.timeout = 200ms;
    auto client = mavo_site::Client::build(settings);
    ASSERT_TRUE(client);
    auto answer = client->search("q");
    // The gate is opened only after the call has returned, which lets the stalled handler finish
    // so the server can stop.
    gate.open();
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().text.find("timed out"), std::string::npos) << answer.error().text;
    EXPECT_TRUE(answer.error().timed_out);
}

// The site's host answering with a redirect must not carry the user's query anywhere else: not
// to another host, and not from https to plain http. No redirect is followed at all.
TEST(SiteClient, ARedirectIsNotFollowed) {
    // Counts requests that reach the second server. It is atomic because that server's handler
    // runs on its own thread.
    std::atomic<int> elsewhere_asked{0};
    LoopbackServer elsewhere([&](httplib::Server& s) {
        s.Post(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
            ++elsewhere_asked;
            res.set_content(R"({"contents": {}})", "application/json");
        });
    });
    // Every redirect status gets a fresh site whose Location points at the other loopback server
    // with the same path. A followed redirect would therefore hit the catch-all handler and raise
    // the counter.
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        LoopbackServer site([&](httplib::Server& s) {
            s.Post(R"(/youtubei/v1/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
                res.status = status;
                res.set_header("Location", elsewhere.url(req.path));
            });
        });
        mavo_site::ClientSettings settings;
        settings.site = site.url();
        auto client = mavo_site::Client::build(settings);
        ASSERT_TRUE(client);
        auto answer = client->search("my private query");
        ASSERT_FALSE(answer);
        // The exact text names the status and says the redirect was not followed.
        EXPECT_EQ(answer.error().text, fmt::format("HTTP status {} (a redirect, not followed)", status));
    }
    // This is checked once, after all five statuses have been tried.
    EXPECT_EQ(elsewhere_asked.load(), 0);
}

// Each of these three addresses must make build return a failure.
TEST(SiteClient, OnlyAWebSiteAddressBuildsAClient) {
    for (std::string site : {"file:///tmp", "ftp://example.org", ""}) {
        mavo_site::ClientSettings settings;
        settings.site = site;
        EXPECT_FALSE(mavo_site::Client::build(settings)) << site;
    }
}

}  // namespace
