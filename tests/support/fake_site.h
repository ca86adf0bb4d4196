#pragma once
// The video site's web API on loopback: each POST to /youtubei/v1/<endpoint> goes to the test's
// answers with what it asks for, routed as the site routes it; a call the answers leave alone
// gets the site's JSON 404.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_server.h"

namespace reko::test_support {

struct SiteCall {
    std::string endpoint;  // "search", "browse", "next", "player"
    nlohmann::json body;   // discarded when the request was not JSON
    std::string id;        // the browseId, else the videoId, else empty
};

struct SiteAnswer {
    std::string content;
    int status = 200;
    std::string content_type = "application/json";
};

using SiteAnswers = std::function<std::optional<SiteAnswer>(const SiteCall&)>;

class FakeSite {
public:
    explicit FakeSite(SiteAnswers answers);

    std::string url() const { return server_.url(); }

private:
    void answer(const httplib::Request& req, httplib::Response& res) const;

    SiteAnswers answers_;
    LoopbackServer server_;
};

}  // namespace reko::test_support
