/*
 * One POST route captures the endpoint name; answer turns each request into a SiteCall and returns
 * whatever the test's answers give, or the JSON 404 when they give nothing. answers_ is declared
 * before server_, so it is set before any request can reach it.
 */
#include "tests/support/fake_site.h"

#include <utility>

namespace reko::test_support {

FakeSite::FakeSite(SiteAnswers answers)
    : answers_(std::move(answers)), server_([this](httplib::Server& s) {
          s.Post(R"(/youtubei/v1/(\w+))",
                 [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
      }) {}

void FakeSite::answer(const httplib::Request& req, httplib::Response& res) const {
    SiteCall call;
    call.endpoint = req.matches[1];
    call.body = nlohmann::json::parse(req.body, nullptr, false);
    // browseId is looked up first, so a body that holds both ids routes by browseId.
    for (const char* key : {"browseId", "videoId"}) {
        if (auto id = call.body.find(key); id != call.body.end() && id->is_string()) {
            call.id = id->get<std::string>();
            break;
        }
    }
    std::optional<SiteAnswer> found = answers_(call);
    if (!found) found = SiteAnswer{R"({"error": {"code": 404, "status": "NOT_FOUND"}})", 404};
    res.status = found->status;
    res.set_content(found->content, found->content_type);
}

}  // namespace reko::test_support
