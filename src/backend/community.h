#pragma once
// The three community services asked about a video on the watch page: SponsorBlock segments,
// DeArrow titles and thumbnails, and dislike counts. Each is one GET with a JSON answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/service_hosts.h"
#include "model/records.h"
#include "platform/base/json.h"
#include "platform/base/result.h"
#include "platform/net/http.h"

namespace reko {

// Named in the error of an answer without a count.
inline constexpr std::string_view k_dislike_service_short_name = "dislike-count";

// The API names of all eight categories as one compact JSON array.
std::string sponsor_categories_param();

// An unknown video (404) has no segments rather than an error.
mavo::Result<std::vector<Segment>> fetch_sponsor_segments(const mavo_net::http::Client& client,
                                                          const ServiceHosts& hosts, std::string_view video_id);
mavo::Result<DeArrowBranding> fetch_dearrow_branding(const mavo_net::http::Client& client, const ServiceHosts& hosts,
                                                     std::string_view video_id);
mavo::Result<uint64_t> fetch_dislike_count(const mavo_net::http::Client& client, const ServiceHosts& hosts,
                                           std::string_view video_id);

// Malformed elements are skipped; the answer is sorted by start, equal starts in service order.
std::vector<Segment> parse_sponsor_segments(const mavo::json::Json& answer);
// The score of a title or thumbnail candidate, or none when it is the video's own or unusable.
std::optional<int64_t> dearrow_score(const mavo::json::Json& candidate);
DeArrowBranding parse_dearrow_branding(const mavo::json::Json& answer, std::string_view video_id,
                                       std::string_view thumbnail_service);
mavo::Result<uint64_t> parse_dislike_count(const mavo::json::Json& answer);

// "/api/v1/getThumbnail?videoID={}&time={}" on the thumbnail service, the time in its shortest form.
std::string dearrow_thumbnail_url(std::string_view thumbnail_service, std::string_view video_id, double time);

}  // namespace reko
