#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http.h"
#include "tests/support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using mavo_net::http::ErrorKind;
using reko::test_support::Gate;
using reko::test_support::LoopbackServer;

mavo_net::http::Client make_client(std::chrono::milliseconds timeout = 10s, std::size_t max_body = 1 << 20) {
    auto built = mavo_net::http::blocking_client()
                     .user_agent("reko/0.1 (+mavo)")
                     .timeout(timeout)
                     .max_body_bytes(max_body)
                     .build();
    EXPECT_TRUE(built);
    return std::move(built).value();
}

TEST(Http, GetReturnsStatusHeadersAndBodyAndSendsOurHeaders) {
    std::string seen_agent, seen_range;
    LoopbackServer server([&](httplib::Server& s) {
        s.Get("/hello", [&](const httplib::Request& req, httplib::Response& res) {
            seen_agent = req.get_header_value("User-Agent");
            seen_range = req.get_header_value("Range");
            res.set_header("X-Reko-Test", "yes");
            res.set_content("hello there", "text/plain");
        });
    });
    auto r = make_client().get(server.url("/hello"), {{"range", "bytes=0-2047"}});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, 206);  // the server honours the range
    EXPECT_EQ(r->body, "hello there");
    EXPECT_EQ(r->header("x-reko-test"), "yes");
    EXPECT_EQ(r->header("content-type"), "text/plain");
    EXPECT_FALSE(r->header("x-absent"));
    EXPECT_EQ(seen_agent, "reko/0.1 (+mavo)");
    EXPECT_EQ(seen_range, "bytes=0-2047");
}

TEST(Http, StatusesAreAnswersAndTheStatusCheckTurnsErrorsIntoErrors) {
    struct Case {
        int status;
        bool success;
        bool error;
    };
    const Case cases[] = {
        {200, true, false}, {206, true, false}, {304, false, false}, {404, false, true}, {503, false, true}};
    LoopbackServer server([](httplib::Server& s) {
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 304) res.set_content("body", "text/plain");
        });
    });
    auto client = make_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto r = client.get(server.url("/status/" + std::to_string(c.status)));
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->is_success(), c.success);
        auto checked = r->error_for_status();
        EXPECT_EQ(!checked, c.error);
        if (!checked) {
            EXPECT_EQ(checked.error().kind, ErrorKind::Status);
            EXPECT_EQ(checked.error().status, c.status);
            EXPECT_EQ(checked.error().text, "HTTP status " + std::to_string(c.status));
        }
    }
}

TEST(Http, SlowAnswerEndsWithTimedOut) {
    Gate gate;
    LoopbackServer server([&](httplib::Server& s) {
        s.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
            gate.wait(20s);
            res.set_content("late", "text/plain");
        });
    });
    auto r = make_client(300ms).get(server.url("/slow"));
    gate.open();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::TimedOut) << r.error().text;
    EXPECT_EQ(r.error().text.rfind("timed out", 0), 0u) << r.error().text;
}

// A call waiting on a silent server sleeps in curl until its time-out; an interrupt must end it
// at once, from another thread, and end every later call of the same client before it sends.
TEST(Http, AnInterruptEndsACallWaitingOnASilentServerAndEveryLaterOne) {
    Gate gate;
    std::promise<void> arrived;
    std::atomic<int> requests{0};
    LoopbackServer server([&](httplib::Server& s) {
        s.Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
            if (requests++ == 0) arrived.set_value();
            gate.wait(120s);
            res.set_content("late", "text/plain");
        });
    });
    auto interrupt = std::make_shared<mavo_net::http::Interrupt>();
    auto built = mavo_net::http::blocking_client().timeout(600s).interrupt(interrupt).build();
    ASSERT_TRUE(built);
    const mavo_net::http::Client client = std::move(built).value();

    auto call = std::async(std::launch::async, [&] { return client.get(server.url("/silent")); });
    ASSERT_EQ(arrived.get_future().wait_for(60s), std::future_status::ready);
    interrupt->fire();
    // Far below the call's own time-out: only the interrupt can end it this soon.
    const bool ended = call.wait_for(60s) == std::future_status::ready;
    gate.open();
    ASSERT_TRUE(ended);
    const auto answer = call.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, ErrorKind::Transport) << answer.error().text;

    const auto later = client.get(server.url("/silent"));
    ASSERT_FALSE(later);
    EXPECT_EQ(requests.load(), 1);
}

constexpr std::size_t k_cap = 64 * 1024;

TEST(Http, BodyPastTheCapIsRefused) {
    struct Case {
        const char* path;
        bool ok;
    };
    const Case cases[] = {
        {"/exact", true},     // exactly the cap
        {"/sized", false},    // declared length over the cap
        {"/chunked", false},  // no declared length, streamed past the cap
    };
    LoopbackServer server([&](httplib::Server& s) {
        s.Get("/exact", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(k_cap, 'a'), "application/octet-stream");
        });
        s.Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(k_cap + 1, 'a'), "application/octet-stream");
        });
        s.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [](std::size_t offset, httplib::DataSink& sink) {
                                                 if (offset >= 4 * k_cap) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 std::string chunk(4096, 'b');
                                                 return sink.write(chunk.data(), chunk.size());
                                             });
        });
    });
    auto client = make_client(10s, k_cap);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = client.get(server.url(c.path));
        if (c.ok) {
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_EQ(r->body.size(), k_cap);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, ErrorKind::TooLarge) << r.error().text;
        }
    }
}

TEST(Http, GzipAnswersArriveDecoded) {
    std::string seen_encoding;
    const std::string json = "[" + std::string(4000, ' ') + "\"segment\"]";
    LoopbackServer server([&](httplib::Server& s) {
        s.Get("/json", [&](const httplib::Request& req, httplib::Response& res) {
            seen_encoding = req.get_header_value("Accept-Encoding");
            res.set_content(json, "application/json");
        });
    });
    auto r = make_client().get(server.url("/json"));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_NE(seen_encoding.find("gzip"), std::string::npos) << seen_encoding;
    EXPECT_EQ(r->header("content-encoding"), "gzip");
    EXPECT_EQ(r->body, json);
}

TEST(Http, RedirectsAreFollowedOnlyToHttp) {
    struct Case {
        const char* path;
        std::optional<ErrorKind> error;
    };
    const Case cases[] = {
        {"/to-plain", std::nullopt},
        {"/to-file", ErrorKind::RefusedScheme},
        {"/to-ftp", ErrorKind::RefusedScheme},
        {"/loop", ErrorKind::Transport},
    };
    std::atomic<int> loops{0};
    LoopbackServer server([&](httplib::Server& s) {
        s.Get("/plain",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("landed", "text/plain"); });
        s.Get("/to-plain", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/plain"); });
        s.Get("/to-file",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
        s.Get("/to-ftp",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x"); });
        s.Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
            ++loops;
            res.set_redirect("/loop");
        });
    });
    auto client = make_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = client.get(server.url(c.path));
        if (!c.error) {
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_EQ(r->body, "landed");
            EXPECT_EQ(r->url, server.url("/plain"));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, *c.error) << r.error().text;
        }
    }
    EXPECT_LE(loops.load(), 6);
}

TEST(Http, RequestsOutsideHttpOrMalformedAreRefusedBeforeSending) {
    struct Case {
        std::string url;
        mavo_net::http::Headers headers;
        ErrorKind kind;
    };
    const std::vector<Case> cases = {
        {"file:///etc/passwd", {}, ErrorKind::RefusedScheme},
        {"ftp://127.0.0.1/x", {}, ErrorKind::RefusedScheme},
        {"javascript:alert(1)", {}, ErrorKind::RefusedScheme},
        {"127.0.0.1/no-scheme", {}, ErrorKind::RefusedScheme},
        {"http://127.0.0.1/a b", {}, ErrorKind::InvalidRequest},
        {"http://127.0.0.1/a\nHost: other", {}, ErrorKind::InvalidRequest},
        {"http://127.0.0.1/", {{"X-A", "v\r\nX-Injected: 1"}}, ErrorKind::InvalidRequest},
        {"http://127.0.0.1/", {{"X-A: b", "v"}}, ErrorKind::InvalidRequest},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = client.get(c.url, c.headers);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind) << r.error().text;
    }
}

TEST(Http, ClosedPortIsConnectFailed) {
    int port = 0;
    {
        LoopbackServer gone([](httplib::Server&) {});
        port = gone.port();
    }
    auto r = make_client().get("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::ConnectFailed) << r.error().text;
}

TEST(Http, PostSendsBodyAndContentType) {
    std::string seen_body, seen_type;
    LoopbackServer server([&](httplib::Server& s) {
        s.Post("/api", [&](const httplib::Request& req, httplib::Response& res) {
            seen_body = req.body;
            seen_type = req.get_header_value("Content-Type");
            res.set_content("{}", "application/json");
        });
    });
    auto r = make_client().post(server.url("/api"), "{\"q\":1}", "application/json");
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(seen_body, "{\"q\":1}");
    EXPECT_EQ(seen_type, "application/json");
}

TEST(Http, BuilderRefusesSettingsThatWouldRemoveALimit) {
    auto zero = mavo_net::http::blocking_client().timeout(0ms).build();
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind, ErrorKind::InvalidRequest);
    EXPECT_FALSE(mavo_net::http::blocking_client().connect_timeout(-1ms).build());
    EXPECT_FALSE(mavo_net::http::blocking_client().user_agent("a\r\nX: y").build());
}

TEST(Http, OneClientServesManyThreadsAtOnce) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get(R"(/echo/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.matches[1], "text/plain");
        });
    });
    auto client = make_client();
    constexpr int k_threads = 6;
    constexpr int k_each = 15;
    std::vector<int> good(k_threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < k_each; ++i) {
                std::string word = "w" + std::to_string(t) + "x" + std::to_string(i);
                auto r = client.get(server.url("/echo/" + word));
                if (r && r->body == word) ++good[size_t(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < k_threads; ++t) EXPECT_EQ(good[size_t(t)], k_each) << "thread " << t;
}

TEST(HttpUrl, OutsideTextStaysOneSegmentOrOneValue) {
    const std::vector<std::string> nasty = {
        "dQw4w9WgXcQ",     "..",        ".",     "a&b=c", "x?y#z", "../../etc",
        "//evil.example/", "100% sure", "ünï ©", "a+b",   "=",     "",
    };
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> seen;
    LoopbackServer server([&](httplib::Server& s) {
        s.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
            std::map<std::string, std::string> params(req.params.begin(), req.params.end());
            seen.emplace_back(req.target.substr(0, req.target.find('?')), params);
            res.set_content("ok", "text/plain");
        });
    });
    auto client = make_client();
    for (const auto& value : nasty) {
        SCOPED_TRACE(value);
        seen.clear();
        std::string url = mavo_net::http::UrlBuilder(server.url("/") + "/")
                              .path("/api/item")
                              .segment(value)
                              .query("videoID", value)
                              .query("local", "true")
                              .str();
        auto r = client.get(url);
        ASSERT_TRUE(r) << r.error().text << " " << url;
        ASSERT_EQ(r->status, 200) << url;
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_EQ(seen[0].first.rfind("/api/item/", 0), 0u) << seen[0].first;
        std::string raw_segment = seen[0].first.substr(std::string("/api/item/").size());
        EXPECT_EQ(raw_segment.find('/'), std::string::npos);
        EXPECT_NE(raw_segment, "..");
        EXPECT_NE(raw_segment, ".");
        std::map<std::string, std::string> expected = {{"videoID", value}, {"local", "true"}};
        EXPECT_EQ(seen[0].second, expected) << url;
    }
}

TEST(HttpUrl, BuilderJoinsBasePathAndQuery) {
    using mavo_net::http::UrlBuilder;
    EXPECT_EQ(UrlBuilder("https://sponsor.example//").path("/api/skipSegments").query("videoID", "a b").str(),
              "https://sponsor.example/api/skipSegments?videoID=a%20b");
    EXPECT_EQ(UrlBuilder("https://x.example/p?a=1").query("b", "2").str(), "https://x.example/p?a=1&b=2");
    EXPECT_EQ(UrlBuilder("https://x.example").segment("a/b").str(), "https://x.example/a%2Fb");
    EXPECT_EQ(UrlBuilder("https://x.example/v").segment("..").str(), "https://x.example/v/%2E%2E");
    EXPECT_EQ(mavo_net::http::encode_component("[\"sponsor\",\"intro\"]"), "%5B%22sponsor%22%2C%22intro%22%5D");
}

TEST(HttpUrl, WebUrlsAreAbsoluteHttpWithAHost) {
    struct Case {
        const char* url;
        bool web;
    };
    const Case cases[] = {
        {"https://i.example/vi/x/hqdefault.jpg", true},
        {"http://127.0.0.1:8080", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"https://[::1]:8080/x", true},
        {"file:///etc/passwd", false},
        {"//i.example/x.jpg", false},
        {"https://", false},
        {"https://:80/", false},
        {"https://user@evil.example/", false},
        {"https://a.example/ b", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(mavo_net::http::is_web_url(c.url), c.web) << c.url;
}

TEST(HttpUrl, LoggedAddressesShowNoCredentials) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:pass@host.example/path?q=1", "https://***@host.example/path?q=1"},
        {"http://user@127.0.0.1:8080", "http://***@127.0.0.1:8080"},
        {"https://a:b@c@host.example/", "https://***@host.example/"},
        {"user:pass@host.example", "***@host.example"},
        {"https://host.example/@someone", "https://host.example/@someone"},
        {"https://host.example/?next=a@b", "https://host.example/?next=a@b"},
        {"javascript:alert(1)", "javascript:alert(1)"},
    };
    for (const auto& [url, logged] : cases) EXPECT_EQ(mavo_net::http::loggable_url(url), logged) << url;
}

}  // namespace
