/*
 * Builds page addresses on the video site from ids, handles or page URLs, refusing any input that
 * does not match the site's own forms before a URL is made. Each refusal is an error text naming
 * the refused input; the thumbnail and id-list helpers do no checking of their own.
 */
#include "backend/site_pages.h"

#include <algorithm>

#include <fmt/format.h>

#include "model/text_format.h"
#include "platform/base/text.h"
#include "platform/net/http.h"
#include "platform/site/items.h"

namespace reko::backend {
namespace {

// The characters of a site id; handles additionally allow '.'.
bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string refused(std::string_view what, std::string_view id) {
    return fmt::format("refused {} {}: not an id of the video site", what, mavo::text::debug_quote(id));
}

std::string_view without_trailing_slashes(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return url;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool is_site_id(std::string_view id) { return mavo_site::is_item_id(id); }

// A handle must be non-empty, at most k_max_handle_bytes long, and made only of id characters and
// dots.
bool is_site_handle(std::string_view handle) {
    return !handle.empty() && handle.size() <= k_max_handle_bytes &&
           std::all_of(handle.begin(), handle.end(), [](char c) { return is_id_char(c) || c == '.'; });
}

bool is_site_page_url(std::string_view site, std::string_view url) {
    if (!mavo_net::http::is_web_url(url)) return false;
    // The host is fixed only once the prefix is followed by a slash: "https://site.example.evil"
    // must not pass for "https://site.example".
    std::string base = fmt::format("{}/", without_trailing_slashes(site));
    // An empty site is skipped, so then only the well-known prefixes can match.
    if (!site.empty() && starts_with(url, base)) return true;
    return std::any_of(k_site_web_prefixes.begin(), k_site_web_prefixes.end(),
                       [&](std::string_view prefix) { return starts_with(url, prefix); });
}

mavo::Result<std::string> watch_url(std::string_view site, std::string_view video_id) {
    if (!is_site_id(video_id)) return mavo::err(refused("video id", video_id));
    return mavo_net::http::UrlBuilder(site).path("/watch").query("v", video_id).str();
}

mavo::Result<std::string> channel_videos_url(std::string_view site, std::string_view channel_id) {
    std::string url;
    // Any id beginning with "http" is judged only as a page URL and must lie on the site.
    if (starts_with(channel_id, "http")) {
        if (!is_site_page_url(site, channel_id)) return mavo::err(refused("channel", channel_id));
        url = std::string(without_trailing_slashes(channel_id));
    } else if (starts_with(channel_id, "UC")) {
        if (!is_site_id(channel_id)) return mavo::err(refused("channel", channel_id));
        url = mavo_net::http::UrlBuilder(site).path("/channel").segment(channel_id).str();
    } else {
        std::string_view handle = channel_id;
        // Only one leading "@" goes, so "@name" and "name" give the same "/@name" path.
        if (starts_with(handle, "@")) handle.remove_prefix(1);
        if (!is_site_handle(handle)) return mavo::err(refused("channel", channel_id));
        url = mavo_net::http::UrlBuilder(site).path("/@").path(handle).str();
    }
    // The length check keeps compare in range for short URLs; ".../@name" becomes
    // ".../@name/videos", while ".../@name/videos" is left alone.
    if (url.size() < 7 || url.compare(url.size() - 7, 7, "/videos") != 0) url += "/videos";
    return url;
}

mavo::Result<std::string> playlist_url(std::string_view site, std::string_view playlist_id) {
    if (starts_with(playlist_id, "http")) {
        if (!is_site_page_url(site, playlist_id)) return mavo::err(refused("playlist", playlist_id));
        // Unlike channel URLs, a playlist page URL keeps any trailing slashes.
        return std::string(playlist_id);
    }
    if (!is_site_id(playlist_id)) return mavo::err(refused("playlist", playlist_id));
    return mavo_net::http::UrlBuilder(site).path("/playlist").query("list", playlist_id).str();
}

std::string trending_url(std::string_view site) {
    return mavo_net::http::UrlBuilder(site).path("/feed/trending").str();
}

}  // namespace reko::backend

namespace reko::backend::live {

std::string video_thumbnail_url(std::string_view images, std::string_view video_id) {
    // An empty id yields an empty string instead of an image URL.
    if (video_id.empty()) return {};
    return mavo_net::http::UrlBuilder(images).path("/vi").segment(video_id).path("/hqdefault.jpg").str();
}

std::vector<std::string> collect_video_ids(const std::vector<Video>& videos) {
    // Ids follow the order of the videos, duplicates and empty ids included.
    std::vector<std::string> ids;
    ids.reserve(videos.size());
    for (const Video& v : videos) ids.push_back(v.id);
    return ids;
}

}  // namespace reko::backend::live
