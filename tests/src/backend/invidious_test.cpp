// Stream resolution through Invidious instances on loopback servers: order, formats, what
// counts as serving bytes, and the overall budget (on a clock the test moves).

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "backend/invidious.h"
#include "tests/support/loopback_server.h"

namespace reko::backend::proxy {
namespace {

using namespace std::chrono_literals;

// An instance answering each itag as the test says, recording the requests it got.
struct Instance {
    // Guards every field the handler writes, because the server thread answers while the test
    // reads.
    std::mutex mutex;
    std::map<std::string, std::pair<int, std::string>> by_itag;  // itag -> status, body
    std::map<std::string, std::string> type_by_itag;             // itag -> content type, "video/mp4" when absent
    std::vector<std::string> asked;                              // "itag:range:agent"
    std::function<void()> on_request;
    std::string agent;

    test_support::LoopbackServer server{[this](httplib::Server& s) {
        s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex);
                // Each entry is path?id:itag:local:range. The user agent is kept separately in
                // agent.
                asked.push_back(req.path + "?" + req.get_param_value("id") + ":" + req.get_param_value("itag") + ":" +
                                req.get_param_value("local") + ":" + req.get_header_value("range"));
                agent = req.get_header_value("user-agent");
                auto it = by_itag.find(req.get_param_value("itag"));
                // Any itag the test did not set is answered 404.
                if (it == by_itag.end()) {
                    res.status = 404;
                } else {
                    res.status = it->second.first;
                    auto type = type_by_itag.find(it->first);
                    res.set_content(it->second.second, type == type_by_itag.end() ? "video/mp4" : type->second);
                }
                // The hook is copied under the lock and run after it is released. A hook that
                // blocks or moves the test's clock then never holds the mutex.
                hook = on_request;
            }
            if (hook) hook();
        });
    }};

    std::vector<std::string> requests() {
        std::lock_guard lock(mutex);
        return asked;
    }
};

// Lists only the given bases as instances.
ServiceHosts hosts_of(std::initializer_list<std::string> bases) {
    ServiceHosts hosts;
    hosts.invidious = bases;
    return hosts;
}

// Repeated trailing slashes on the base are dropped, and a path on the base is kept. The id is
// percent-encoded so it cannot inject an itag, and local=true is always appended.
TEST(Invidious, LatestVersionUrl) {
    EXPECT_EQ(latest_version_url("https://inv.test//", "abc", 22),
              "https://inv.test/latest_version?id=abc&itag=22&local=true");
    EXPECT_EQ(latest_version_url("https://inv.test/sub", "a&itag=1", 18),
              "https://inv.test/sub/latest_version?id=a%26itag%3D1&itag=18&local=true");
}

// The environment list is split on commas, with spaces trimmed and empty entries dropped, and it
// goes in front of the built-in defaults; a trailing slash survives the trimming. Only the first
// instance is asked, once, for the first format, with a 2048-byte range request. Its 206 answer
// counts as serving.
TEST(Invidious, EnvironmentInstancesComeFirstTrimmedAndTheFirstServes) {
    Instance first;
    Instance second;
    first.by_itag["22"] = {206, std::string(2048, 'x')};
    std::string raw = " " + first.server.url() + "/ ,, " + second.server.url();
    auto hosts = ServiceHosts::from_env([&](std::string_view name) -> std::optional<std::string> {
        if (name == "MAVO_REKO_INVIDIOUS") return raw;
        return std::nullopt;
    });
    auto list = instances(hosts);
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0], first.server.url() + "/");
    EXPECT_EQ(list[1], second.server.url());
    EXPECT_EQ(std::vector<std::string>(list.begin() + 2, list.end()), ServiceHosts::defaults().invidious);

    hosts.invidious.resize(2);  // the built-in public instances are never asked from a test
    auto stream = resolve_stream(hosts, "vid");
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(*stream, (ProxyStream{"vid", first.server.url("/latest_version?id=vid&itag=22&local=true"),
                                    "video/mp4; codecs=\"avc1.64001F, mp4a.40.2\"", "720p", 22, true}));
    EXPECT_EQ(first.requests(), std::vector<std::string>{"/latest_version?vid:22:true:bytes=0-2047"});
    EXPECT_EQ(first.agent, std::string(k_user_agent));
    EXPECT_TRUE(second.requests().empty());
}

// Each instance is tried with itag 22 and then 18 before the next instance is asked. Serving needs
// a success status, a non-empty body and a video or audio content type in any letter case. A 304,
// 403 or 500, an HTML page and JSON all count as not serving.
TEST(Invidious, TriesFormatsThenInstancesInOrder) {
    struct Case {
        const char* what;
        std::map<std::string, std::pair<int, std::string>> first, second;
        std::optional<uint32_t> itag;
        bool from_second;
        size_t requests;
        // Content types for the first instance only; the handler uses video/mp4 for any itag not
        // listed.
        std::map<std::string, std::string> first_types = {};
    };
    const std::string bytes(2048, 'x');
    const Case cases[] = {
        {"empty body moves to itag 18", {{"22", {200, ""}}, {"18", {200, bytes}}}, {}, 18, false, 2},
        {"error status moves on", {{"22", {500, bytes}}, {"18", {403, bytes}}}, {{"22", {200, "x"}}}, 22, true, 3},
        {"redirect-less 3xx is not success", {{"22", {304, ""}}}, {{"18", {206, bytes}}}, 18, true, 4},
        {"nobody serves", {}, {}, std::nullopt, false, 4},
        {"an HTML error page is not a stream",
         {{"22", {200, "<html>down</html>"}}, {"18", {200, bytes}}},
         {},
         std::nullopt,
         false,
         4,
         {{"22", "text/html; charset=utf-8"}, {"18", "application/json"}}},
        {"audio counts, whatever the letter case", {{"22", {206, bytes}}}, {}, 22, false, 1, {{"22", "Audio/MP4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance first;
        Instance second;
        first.by_itag = c.first;
        first.type_by_itag = c.first_types;
        second.by_itag = c.second;
        auto stream = resolve_stream(hosts_of({first.server.url(), second.server.url()}), "v");
        ASSERT_EQ(stream.has_value(), c.itag.has_value());
        if (stream) {
            EXPECT_EQ(stream->itag, *c.itag);
            // Only the two formats occur, so quality follows from the itag.
            EXPECT_EQ(stream->quality, *c.itag == 22 ? "720p" : "360p");
            // rfind at 0 tests that the URL starts with the chosen instance's base.
            EXPECT_EQ(stream->url.rfind((c.from_second ? second : first).server.url(), 0), 0u);
        }
        // Counts every attempt on both instances: four when both formats fail on both.
        EXPECT_EQ(first.requests().size() + second.requests().size(), c.requests);
    }
}

TEST(Invidious, NonWebInstancesAreSkipped) {
    Instance good;
    good.by_itag["22"] = {200, "x"};
    // Instances that are not web addresses are skipped without a request, so the good one is
    // reached and asked only once.
    auto stream = resolve_stream(hosts_of({"file:///etc", "ftp://inv.test", good.server.url()}), "v");
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(good.requests().size(), 1u);
}

TEST(Invidious, NoTryStartsOnceTheOverallBudgetIsSpent) {
    // Every try "takes" 1.5 s on the test's clock and fails; tries start at 0, 1.5, 3 and 4.5 s.
    std::atomic<int64_t> clock_ms{0};
    Instance instances[6];
    std::vector<std::string> bases;
    for (Instance& i : instances) {
        // Each answer advances the shared clock by 1.5 s, so test time passes only through
        // requests.
        i.on_request = [&clock_ms] { clock_ms += 1500; };
        bases.push_back(i.server.url());
    }
    ServiceHosts hosts;
    hosts.invidious = bases;
    Budget budget;
    budget.now = [&clock_ms] {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clock_ms.load()));
    };
    EXPECT_FALSE(resolve_stream(hosts, "v", budget).has_value());
    size_t asked = 0;
    for (Instance& i : instances) asked += i.requests().size();
    // The four tries are the two formats of the first two instances, and the other four instances
    // are never asked. Tries start at 4.5 s but not at 6 s, which puts the default overall budget
    // between those two times.
    EXPECT_EQ(asked, 4u);
}

TEST(Invidious, ASlowInstanceIsAbandonedAfterItsOwnTimeOut) {
    test_support::Gate gate;
    Instance slow;
    // Both requests to the slow instance block for up to 10 s, far past the 150 ms allowed per
    // try.
    slow.on_request = [&gate] { gate.wait(10s); };
    slow.by_itag["22"] = {200, "late"};
    slow.by_itag["18"] = {200, "late"};
    Instance fast;
    fast.by_itag["22"] = {200, "x"};
    Budget budget;
    budget.per_try = 150ms;
    auto stream = resolve_stream(hosts_of({slow.server.url(), fast.server.url()}), "v", budget);
    // The gate opens only after resolution returns, so the held handler threads can finish before
    // the servers stop.
    gate.open();
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->url.rfind(fast.server.url(), 0), 0u);
    // Both formats were tried at the slow instance, and both abandoned, before the fast one
    // answered.
    EXPECT_EQ(slow.requests().size(), 2u);
}

}  // namespace
}  // namespace reko::backend::proxy
