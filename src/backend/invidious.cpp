/*
 * Finds a progressive stream through Invidious instances by probing each instance's latest_version
 * endpoint with a small range request. resolve_stream walks instances() in order and, within each
 * instance, k_formats in order, building every probe with latest_version_url. The first answer
 * that succeeds, carries a body and declares a media type becomes the ProxyStream. One blocking
 * client is built per call, and the budget's clock decides whether another try may begin.
 */
#include "backend/invidious.h"

#include <array>

#include "platform/base/text.h"
#include "platform/net/http.h"

namespace reko::backend::proxy {
namespace {

struct Format {
    uint32_t itag;
    std::string_view quality;
    std::string_view mime;
};

// The order matters: on each instance 720p is tried before 360p.
constexpr std::array<Format, 2> k_formats = {{
    {22, "720p", "video/mp4; codecs=\"avc1.64001F, mp4a.40.2\""},
    {18, "360p", "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""},
}};

// Asks only for the first 2048 bytes, enough to show the server streams media.
constexpr std::string_view k_range = "bytes=0-2047";
// A server honouring the range sends 2 KiB; one that sends far more is not read to its end.
constexpr size_t k_max_body_bytes = 64 * 1024;

// An instance that is down often answers 200 with an HTML error page: only media counts.
bool is_media(const mavo_net::http::Response& response) {
    const auto type = response.header("content-type");
    if (!type) return false;
    std::string lower;
    // Lowercases ASCII letters after trimming, so " Video/MP4" still matches.
    for (char c : mavo::text::trim(*type)) lower.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    return lower.starts_with("video/") || lower.starts_with("audio/");
}

}  // namespace

std::vector<std::string> instances(const ServiceHosts& hosts) {
    std::vector<std::string> out;
    for (const std::string& base : hosts.invidious) {
        if (mavo_net::http::is_web_url(base)) out.push_back(base);
    }
    return out;
}

std::string latest_version_url(std::string_view base, std::string_view video_id, uint32_t itag) {
    return mavo_net::http::UrlBuilder(base)
        .path("/latest_version")
        .query("id", video_id)
        .query("itag", std::to_string(itag))
        .query("local", "true")
        .str();
}

std::optional<ProxyStream> resolve_stream(const ServiceHosts& hosts, std::string_view video_id, const Budget& budget) {
    // Without an injected clock, steady_clock is used.
    auto now = budget.now ? budget.now : [] { return std::chrono::steady_clock::now(); };
    auto client = mavo_net::http::blocking_client()
                      .user_agent(std::string(k_user_agent))
                      .timeout(budget.per_try)
                      .connect_timeout(budget.per_try)
                      .max_body_bytes(k_max_body_bytes)
                      .build();
    // A client that fails to build means no stream at all.
    if (!client) return std::nullopt;
    const auto deadline = now() + budget.overall;
    const mavo_net::http::Headers headers = {{"range", std::string(k_range)}};
    for (const std::string& base : instances(hosts)) {
        for (const Format& format : k_formats) {
            // Checked before each try, never during one, so the last try may run up to per_try
            // past the deadline.
            if (now() >= deadline) return std::nullopt;
            std::string url = latest_version_url(base, video_id, format.itag);
            auto response = client->get(url, headers);
            // Any failure moves on to the next format, then to the next instance; an empty body
            // rules out a 200 that carried nothing.
            if (!response || !response->is_success() || response->body.empty() || !is_media(*response)) continue;
            // has_audio is true because both formats list an mp4a codec.
            return ProxyStream{std::string(video_id),       std::move(url), std::string(format.mime),
                               std::string(format.quality), format.itag,    true};
        }
    }
    return std::nullopt;
}

}  // namespace reko::backend::proxy
