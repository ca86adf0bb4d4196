#pragma once
// Addresses of the video site's pages and thumbnails, built only from ids that look like the
// site's own, so an id from outside can never name another host or become a program option.

#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "platform/base/result.h"
#include "platform/site/items.h"

namespace reko::backend {

// Video, channel and playlist ids: letters, digits, "-" and "_", at most this long.
inline constexpr size_t k_max_site_id_bytes = mavo_site::k_max_item_id_bytes;
// Handles may also hold "."; the site caps them well below this.
inline constexpr size_t k_max_handle_bytes = 100;

bool is_site_id(std::string_view id);
bool is_site_handle(std::string_view handle);

// A full page URL on the configured site or one of its well-known web addresses.
bool is_site_page_url(std::string_view site, std::string_view url);

// "{site}/watch?v={id}"; refused for anything but a site id.
mavo::Result<std::string> watch_url(std::string_view site, std::string_view video_id);
// A site page URL as given (trailing slashes dropped), a "UC" id as "/channel/{}", anything
// else as a handle "/@{}" (one leading "@" dropped); "/videos" appended when missing.
mavo::Result<std::string> channel_videos_url(std::string_view site, std::string_view channel_id);
// A site page URL as given, else "/playlist?list={}".
mavo::Result<std::string> playlist_url(std::string_view site, std::string_view playlist_id);
std::string trending_url(std::string_view site);

}  // namespace reko::backend

namespace reko::backend::live {

// The site's standard thumbnail of a video on its image host; empty for an empty id.
std::string video_thumbnail_url(std::string_view images, std::string_view video_id);

std::vector<std::string> collect_video_ids(const std::vector<Video>& videos);

}  // namespace reko::backend::live
