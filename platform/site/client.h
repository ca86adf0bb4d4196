#pragma once
// Our client of the video site's internal web API: the JSON calls the site's own web page makes,
// POSTed to the site host with a web client context in English (so counts and times read the
// same everywhere), answered as items. One HTTP client per `Client`, so calls in a row share
// one connection. Calls block; a `Client` is safe to use from one thread at a time.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http.h"
#include "platform/site/answers.h"
#include "platform/site/items.h"

namespace mavo_site {

struct ClientSettings {
    // Scheme and host of the site (an optional path prefix too), without a trailing slash.
    std::string site;
    std::string user_agent;
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
    std::size_t max_body_bytes = 16 * 1024 * 1024;
};

// The site's search filter for "sort by view count, uploaded this week, videos only" (no
// length or feature restriction, no verbatim matching), as the web page encodes it.
inline constexpr std::string_view k_most_viewed_this_week_filter = "CAMSBAgDEAE%3D";
// Selects a creator's videos tab.
inline constexpr std::string_view k_videos_tab_params = "EgZ2aWRlb3PyBgQKAjoA";
inline constexpr std::string_view k_web_client_name = "WEB";
inline constexpr std::string_view k_web_client_version = "2.20260123.01.00";

// Why a call gave no answer: a short text, and whether the site took too long (asking again
// later may well work).
struct CallError {
    std::string text;
    bool timed_out = false;

    bool operator==(const CallError&) const = default;
};

template <class T>
using CallResult = mavo::Result<T, CallError>;

class Client {
public:
    static Result<Client> build(ClientSettings settings);

    CallResult<std::vector<Item>> search(std::string_view query) const;
    CallResult<std::vector<Item>> search_most_viewed_this_week(std::string_view query) const;
    CallResult<std::vector<VideoItem>> trending() const;
    CallResult<ChannelPage> channel_videos(std::string_view channel_id) const;
    CallResult<VideoDetails> video_details(std::string_view video_id) const;
    // The page of comments a details answer's token asks for.
    CallResult<std::vector<CommentItem>> comments(std::string_view token) const;
    CallResult<PlaylistPage> playlist(std::string_view playlist_id) const;

    const ClientSettings& settings() const { return settings_; }

private:
    Client(ClientSettings settings, mavo_net::http::Client http);

    // POSTs one request to /youtubei/v1/{endpoint} and answers the body of a successful reply.
    // A redirect is never followed: it could carry the request to another host, or off https.
    CallResult<std::string> call(std::string_view endpoint, std::string_view request_json) const;
    template <class T>
    CallResult<T> call_and_read(std::string_view endpoint, std::string_view request_json,
                                Result<T> (*read)(std::string_view)) const;

    ClientSettings settings_;
    mavo_net::http::Client http_;
};

// The request body of a call: the web client context plus the call's own fields, which are
// texts from the caller (encoded as JSON strings, never spliced).
std::string request_body(std::initializer_list<std::pair<std::string_view, std::string_view>> fields);

}  // namespace mavo_site
