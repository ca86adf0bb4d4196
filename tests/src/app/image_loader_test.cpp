/*
 * Tests the image loader: how an address becomes the URL it is fetched from, and how the image
 * store loads pictures in the background. A get that finds nothing starts a load and returns
 * empty; the picture comes back from a later get once block_until_idle reports the store idle.
 * ImageHost runs a loopback HTTP server. Its handlers count hits per route and keep the last
 * User-Agent under one mutex, so a test can check how many requests reached the server. The slow
 * route holds its answer on a Gate until the test or the destructor opens it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "app/image_loader.h"
#include "tests/support/image_bytes.h"
#include "tests/support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using reko::test_support::Gate;
using reko::test_support::LoopbackServer;

// Encodes a 3x2 solid-colour PNG; a stored image with width 3 shows it was decoded from this body.
std::string png_body() {
    const auto bytes = reko::test_support::encode_png(3, 2, reko::test_support::solid_rgba(3, 2, 10, 20, 30));
    return std::string(bytes.begin(), bytes.end());
}

// Image routes that count their hits.
class ImageHost {
public:
    // The handlers run on server threads and touch mutex_, hits_ and gate_. server_ is declared
    // after them, so it is built after them and destroyed before them.
    ImageHost()
        : server_([this](httplib::Server& s) {
              s.Get("/ok.png", [this](const httplib::Request& req, httplib::Response& res) {
                  hit("/ok.png", req);
                  res.set_content(png_body(), "image/png");
              });
              s.Get("/missing.png", [this](const httplib::Request& req, httplib::Response& res) {
                  hit("/missing.png", req);
                  // A picture in the body of an error answer is still no picture.
                  res.status = 404;
                  res.set_content(png_body(), "image/png");
              });
              s.Get("/huge.png", [this](const httplib::Request& req, httplib::Response& res) {
                  hit("/huge.png", req);
                  std::string body = png_body();
                  // Pads the valid PNG with zeros to 9 MiB (9437184 bytes), so the body starts as
                  // a picture but is far larger than any other route's.
                  body.resize(9 * 1024 * 1024, '\0');
                  res.set_content(body, "image/png");
              });
              s.Get("/slow.png", [this](const httplib::Request& req, httplib::Response& res) {
                  hit("/slow.png", req);
                  // The 10 s bound ends the handler even if the gate is never opened.
                  gate_.wait(10s);
                  res.set_content(png_body(), "image/png");
              });
              s.Get("/moved", [this](const httplib::Request& req, httplib::Response& res) {
                  hit("/moved", req);
                  // A redirect within the same plain-HTTP host; the store test expects the picture
                  // behind it to be shown.
                  res.set_redirect("/ok.png");
              });
              s.Get("/to-file", [this](const httplib::Request& req, httplib::Response& res) {
                  hit("/to-file", req);
                  // A redirect to a file: URL; the store test expects nothing to be shown for it.
                  res.set_redirect("file:///etc/hostname");
              });
          }) {}
    // Opens the gate before the members are destroyed, so a handler still waiting on the slow
    // route returns rather than holding up the server's teardown.
    ~ImageHost() { gate_.open(); }

    std::string url(std::string_view path) const { return server_.url(path); }
    // Uses find rather than operator[], so asking about a route that was never hit returns 0 and
    // adds no entry from a const method.
    int hits(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }
    std::string last_agent() const {
        std::lock_guard lock(mutex_);
        return agent_;
    }
    void release_slow() { gate_.open(); }

private:
    // Called first in every handler, so a request counts even when its answer is an error or a
    // redirect. agent_ keeps only the latest request's header.
    void hit(const std::string& path, const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        ++hits_[path];
        agent_ = req.get_header_value("User-Agent");
    }

    // mutable so the const accessors can lock it while handler threads write.
    mutable std::mutex mutex_;
    std::map<std::string, int> hits_;
    std::string agent_;
    Gate gate_;
    LoopbackServer server_;
};

TEST(ImageLoader, SchemeRelativeAddressesAreFetchedOverHttps) {
    const std::pair<std::string, std::string> cases[] = {
        {"//i.example.com/vi/abc/hq.jpg", "https://i.example.com/vi/abc/hq.jpg"},
        {"///x", "https:///x"},
        {"https://i.example.com/a.jpg", "https://i.example.com/a.jpg"},
        {"http://i.example.com/a.jpg", "http://i.example.com/a.jpg"},
        {"/relative/a.jpg", "/relative/a.jpg"},
        {"", ""},
    };
    for (const auto& [address, url] : cases) EXPECT_EQ(reko::image_fetch_url(address), url) << address;
}

TEST(ImageLoader, StoreShowsOnlyPicturesThatArrivedWhole) {
    ImageHost host;
    auto store = reko::image_store_new();
    struct Case {
        std::string address;
        bool shown;
    };
    const Case cases[] = {
        {host.url("/ok.png"), true},      {host.url("/moved"), true},    {host.url("/missing.png"), false},
        {host.url("/huge.png"), false},   {host.url("/to-file"), false}, {"file:///etc/hostname", false},
        {"ftp://127.0.0.1/a.png", false}, {"not an address", false},
    };
    // The first get for each address returns nothing; the later checks show it also started the
    // load.
    for (const Case& c : cases) EXPECT_FALSE(store.get(c.address)) << c.address;
    ASSERT_TRUE(store.block_until_idle(20s));
    for (const Case& c : cases) {
        auto image = store.get(c.address);
        EXPECT_EQ(image.has_value(), c.shown) << c.address;
        if (image) {
            EXPECT_EQ(image->width(), 3u);
        }
    }
    // Checks the header of whichever request reached the host last.
    EXPECT_EQ(host.last_agent(), reko::k_image_user_agent);
}

TEST(ImageLoader, AFailedAddressIsNotFetchedAgain) {
    ImageHost host;
    auto store = reko::image_store_new();
    const std::string address = host.url("/missing.png");
    (void)store.get(address);
    ASSERT_TRUE(store.block_until_idle(20s));
    // Each pass stands for one frame asking for the picture again after its load has failed.
    for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(store.get(address));
    EXPECT_EQ(store.pending(), 0u);
    // One hit means the failure is remembered rather than retried.
    EXPECT_EQ(host.hits("/missing.png"), 1);
}

// A second get made while the load is pending neither finishes it nor starts another request.
TEST(ImageLoader, ASlowAnswerStaysPendingUntilItArrives) {
    ImageHost host;
    auto store = reko::image_store_new();
    const std::string address = host.url("/slow.png");
    EXPECT_FALSE(store.get(address));
    EXPECT_EQ(store.pending(), 1u);
    // The handler is still blocked on the gate, so waiting 50 ms ends with the store not idle.
    EXPECT_FALSE(store.block_until_idle(50ms));
    EXPECT_FALSE(store.get(address));
    EXPECT_EQ(store.pending(), 1u);
    host.release_slow();
    ASSERT_TRUE(store.block_until_idle(20s));
    EXPECT_EQ(store.pending(), 0u);
    EXPECT_TRUE(store.get(address));
    // One hit means the repeated gets while pending reused the same load.
    EXPECT_EQ(host.hits("/slow.png"), 1);
}

TEST(ImageLoader, SchemeRelativeAddressIsNeverFetchedInTheClear) {
    ImageHost host;
    auto store = reko::image_store_new();
    // The loopback server speaks plain HTTP only, so the secure fetch cannot succeed.
    const std::string address =
        "//127.0.0.1:" + host.url("").substr(std::string("http://127.0.0.1:").size()) + "/ok.png";
    (void)store.get(address);
    ASSERT_TRUE(store.block_until_idle(20s));
    EXPECT_FALSE(store.get(address));
    EXPECT_EQ(host.hits("/ok.png"), 0);
}

TEST(ImageLoader, WithoutATransportEveryLoadEndsWithNothing) {
    // With no transport every load ends empty. The store still goes idle with nothing pending, and
    // a later get returns nothing.
    mavo_ui::image_store::ImageStore store(reko::image_loader(std::nullopt));
    for (const char* a : {"https://i.example.com/a.jpg", "//i.example.com/b.jpg"}) EXPECT_FALSE(store.get(a));
    ASSERT_TRUE(store.block_until_idle(20s));
    EXPECT_EQ(store.pending(), 0u);
    EXPECT_FALSE(store.get("https://i.example.com/a.jpg"));
}

}  // namespace
