/*
 * Client posts JSON requests to the site's endpoints through a blocking HTTP client and turns each
 * answer into items. Every public method builds a body with request_body, which adds a fixed web
 * client context, then sends it through call_and_read. That calls call for the raw body and passes
 * it to one of the readers declared in answers.h. Transport failures, unwanted statuses and reader
 * failures all come back as CallError, so callers check one error type. Redirects are never
 * followed.
 */
#include "platform/site/client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/base/text.h"

namespace mavo_site {
namespace {

using Json = nlohmann::ordered_json;

// Every request carries this same client block, fixed to English, US and UTC, so answers do not
// vary with the machine's locale.
Json web_context() {
    return Json{{"client",
                 {{"clientName", k_web_client_name},
                  {"clientVersion", k_web_client_version},
                  {"hl", "en"},
                  {"gl", "US"},
                  {"timeZone", "UTC"},
                  {"utcOffsetMinutes", 0}}}};
}

}  // namespace

std::string request_body(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    Json body{{"context", web_context()}};
    // Assigning by key means a later field with the same name replaces an earlier one, and a field
    // named "context" would replace the web context. Values are made valid UTF-8 first because
    // dump cannot encode invalid bytes.
    for (const auto& [key, value] : fields) body[std::string(key)] = mavo::text::make_valid_utf8(value);
    // The compact dump with the replace handler swaps any remaining bad bytes for a replacement
    // character instead of throwing.
    return body.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Result<Client> Client::build(ClientSettings settings) {
    // The site address is checked before anything is built, so a bad address fails without
    // creating an HTTP client.
    if (!mavo_net::http::is_web_url(settings.site))
        return mavo::err(std::string("the site address is not an http or https URL"));
    // With max_redirects(0) a 3xx answer reaches call as an ordinary response, and call turns it
    // into an error.
    auto http = mavo_net::http::blocking_client()
                    .user_agent(settings.user_agent)
                    .timeout(settings.timeout)
                    .max_body_bytes(settings.max_body_bytes)
                    .max_redirects(0)
                    .build();
    if (!http) return mavo::err(http.error().text);
    return Client(std::move(settings), std::move(*http));
}

Client::Client(ClientSettings settings, mavo_net::http::Client http)
    : settings_(std::move(settings)), http_(std::move(http)) {}

// For the endpoint "search", the URL is the site with the path /youtubei/v1/ and then search, plus
// prettyPrint=false.
CallResult<std::string> Client::call(std::string_view endpoint, std::string_view request_json) const {
    std::string url = mavo_net::http::UrlBuilder(settings_.site)
                          .path("/youtubei/v1/")
                          .path(endpoint)
                          .query("prettyPrint", "false")
                          .str();
    mavo_net::http::Headers headers = {
        {"Origin", settings_.site},
        {"X-YouTube-Client-Name", "1"},
        {"X-YouTube-Client-Version", std::string(k_web_client_version)},
    };
    auto response = http_.post(url, request_json, "application/json", headers);
    if (!response) {
        // The timed_out flag lets callers tell a timeout apart from other transport failures.
        const bool timed_out = response.error().kind == mavo_net::http::ErrorKind::TimedOut;
        return mavo::err(CallError{response.error().text, timed_out});
    }
    if (response->status >= 400) {
        // Error answers often name a status word. For example, a 400 answer with INVALID_ARGUMENT
        // yields "HTTP status 400 (INVALID_ARGUMENT)".
        std::string status = read_error_status(response->body);
        if (status.empty()) return mavo::err(CallError{fmt::format("HTTP status {}", response->status)});
        return mavo::err(CallError{fmt::format("HTTP status {} ({})", response->status, status)});
    }
    if (response->status >= 300 && response->status < 400)
        return mavo::err(CallError{fmt::format("HTTP status {} (a redirect, not followed)", response->status)});
    // This catches any status below 300 that is_success still rejects.
    if (!response->is_success()) return mavo::err(CallError{fmt::format("HTTP status {}", response->status)});
    return std::move(response->body);
}

template <class T>
CallResult<T> Client::call_and_read(std::string_view endpoint, std::string_view request_json,
                                    Result<T> (*read)(std::string_view)) const {
    auto body = call(endpoint, request_json);
    if (!body) return mavo::err(body.error());
    // A reader's failure reason becomes the CallError text, while a transport error from call is
    // passed on unchanged.
    auto answer = read(*body);
    if (!answer) return mavo::err(CallError{answer.error()});
    return std::move(*answer);
}

CallResult<std::vector<Item>> Client::search(std::string_view query) const {
    return call_and_read("search", request_body({{"query", query}}), &read_search);
}

CallResult<std::vector<Item>> Client::search_most_viewed_this_week(std::string_view query) const {
    return call_and_read("search", request_body({{"query", query}, {"params", k_most_viewed_this_week_filter}}),
                         &read_search);
}

CallResult<std::vector<VideoItem>> Client::trending() const {
    return call_and_read("browse", request_body({{"browseId", "FEtrending"}}), &read_video_list);
}

CallResult<ChannelPage> Client::channel_videos(std::string_view channel_id) const {
    return call_and_read("browse", request_body({{"browseId", channel_id}, {"params", k_videos_tab_params}}),
                         &read_channel_videos);
}

CallResult<VideoDetails> Client::video_details(std::string_view video_id) const {
    return call_and_read("next", request_body({{"videoId", video_id}}), &read_video_details);
}

CallResult<std::vector<CommentItem>> Client::comments(std::string_view token) const {
    // The token comes from read_video_details for the first page.
    return call_and_read("next", request_body({{"continuation", token}}), &read_comments);
}

CallResult<PlaylistPage> Client::playlist(std::string_view playlist_id) const {
    // Browsing a playlist needs the "VL" prefix, so the id PL1 becomes VLPL1.
    std::string browse_id = "VL" + std::string(playlist_id);
    return call_and_read("browse", request_body({{"browseId", browse_id}}), &read_playlist);
}

}  // namespace mavo_site
