/*
 * Fetches and reads the answers of three community services for one video: sponsor segments, title
 * and thumbnail candidates, and a dislike count. Each fetch builds its URL from the configured
 * hosts and hands it to get_json. get_json turns transport errors, non-success statuses and
 * unreadable JSON into errors, and passes parsed JSON to that service's parser. The parsers take
 * JSON and never touch the network, so they can be fed answers directly. The branding parser ranks
 * candidates with dearrow_score through best_candidate. No state is kept between calls.
 */
#include "backend/community.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace reko {
namespace {

using mavo::json::Json;
namespace http = mavo_net::http;

// Added to a locked candidate's votes so it outranks unlocked ones: locked with 3 votes scores
// 1000003 and beats an unlocked candidate with 500.
constexpr int64_t k_locked_bonus = 1000000;
// Community answers are small; nesting beyond this is not an answer of theirs.
constexpr size_t k_max_json_depth = 32;

// GETs `url` and reads its JSON with `parse`. Any status outside 200…299 is an error, except a
// 404 when the service uses it to say "nothing here" (`when_not_found`).
template <class T, class Parse>
mavo::Result<T> get_json(const http::Client& client, const std::string& url, std::optional<T> when_not_found,
                         Parse parse) {
    auto response = client.get(url);
    if (!response) return mavo::err(response.error().text);
    // Checked before is_success so a 404 can become the fallback value; with no fallback, a 404
    // falls through to the status error below.
    if (response->status == 404 && when_not_found) return std::move(*when_not_found);
    if (!response->is_success()) return mavo::err(fmt::format("HTTP status {}", response->status));
    // The depth cap makes deeply nested bodies fail to parse instead of being read.
    auto json = mavo::json::parse(response->body, k_max_json_depth);
    if (!json) return mavo::err(json.error());
    return parse(*json);
}

// A missing key and a value as_i64 rejects both read as 0, so a bad vote count counts as zero
// votes rather than dropping the element.
int64_t signed_or_zero(const Json& object, std::string_view key) {
    const Json* v = mavo::json::find(object, key);
    if (v == nullptr) return 0;
    auto n = mavo::json::as_i64(*v);
    return n ? *n : 0;
}

// Only a JSON boolean true counts; the string "true" or the number 1 reads as false.
bool is_true(const Json& object, std::string_view key) {
    const Json* v = mavo::json::find(object, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

// The usable candidate with the highest score; the later one wins a tie.
template <class Counts>
const Json* best_candidate(const Json& answer, std::string_view list_key, Counts counts) {
    const Json* list = mavo::json::find(answer, list_key);
    if (list == nullptr || !list->is_array()) return nullptr;
    const Json* best = nullptr;
    // The starting value is never compared on its own, because the first usable candidate is taken
    // whatever its score.
    int64_t best_score = 0;
    for (const Json& candidate : *list) {
        auto score = dearrow_score(candidate);
        if (!score || !counts(candidate)) continue;
        // The >= is what makes later ties win: scores 4, 7, 7 pick the third candidate.
        if (best == nullptr || *score >= best_score) {
            best = &candidate;
            best_score = *score;
        }
    }
    return best;
}

}  // namespace

std::string sponsor_categories_param() {
    Json names = Json::array();
    // The array follows the order of k_all_sponsor_categories.
    for (SponsorCategory c : k_all_sponsor_categories) names.push_back(std::string(sponsor_category_api_name(c)));
    std::string text = mavo::json::write(names);
    // If the writer produces nothing, the empty array text is sent instead.
    return text.empty() ? std::string("[]") : text;
}

mavo::Result<std::vector<Segment>> fetch_sponsor_segments(const http::Client& client, const ServiceHosts& hosts,
                                                          std::string_view video_id) {
    std::string url = http::UrlBuilder(hosts.sponsorblock)
                          .path("/api/skipSegments")
                          .query("videoID", video_id)
                          .query("categories", sponsor_categories_param())
                          .str();
    // An empty vector is the 404 fallback, so an unknown video is a success with no segments.
    return get_json<std::vector<Segment>>(client, url, std::vector<Segment>{},
                                          [](const Json& j) { return parse_sponsor_segments(j); });
}

mavo::Result<DeArrowBranding> fetch_dearrow_branding(const http::Client& client, const ServiceHosts& hosts,
                                                     std::string_view video_id) {
    std::string url = http::UrlBuilder(hosts.dearrow).path("/api/branding").query("videoID", video_id).str();
    // Branding and dislikes give no 404 fallback, so an unknown video is an error for them.
    return get_json<DeArrowBranding>(client, url, std::nullopt, [&](const Json& j) {
        return parse_dearrow_branding(j, video_id, hosts.dearrow_thumbnails);
    });
}

mavo::Result<uint64_t> fetch_dislike_count(const http::Client& client, const ServiceHosts& hosts,
                                           std::string_view video_id) {
    std::string url = http::UrlBuilder(hosts.dislikes).path("/votes").query("videoId", video_id).str();
    return get_json<uint64_t>(client, url, std::nullopt, [](const Json& j) { return parse_dislike_count(j); });
}

std::vector<Segment> parse_sponsor_segments(const Json& answer) {
    std::vector<Segment> segments;
    // An answer that is not an array gives an empty list, not an error.
    if (!answer.is_array()) return segments;
    for (const Json& element : answer) {
        const Json* category = mavo::json::find(element, "category");
        if (category == nullptr || !category->is_string()) continue;
        auto known = sponsor_category_from_api_name(category->get<std::string>());
        // Elements whose category has no known API name are dropped.
        if (!known) continue;
        const Json* range = mavo::json::find(element, "segment");
        if (range == nullptr || !range->is_array()) continue;
        Segment s;
        s.category = *known;
        // A missing or non-numeric start reads as 0.0. A missing end takes the start, so a range
        // holding only 12.5 becomes a zero-length segment at 12.5.
        s.start = range->size() >= 1 && (*range)[0].is_number() ? (*range)[0].get<double>() : 0.0;
        s.end = range->size() >= 2 && (*range)[1].is_number() ? (*range)[1].get<double>() : s.start;
        s.votes = signed_or_zero(element, "votes");
        segments.push_back(s);
    }
    // stable_sort keeps the service's order among segments that share a start.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment& a, const Segment& b) { return a.start < b.start; });
    return segments;
}

std::optional<int64_t> dearrow_score(const Json& candidate) {
    // A candidate marked original is the video's own and is never chosen.
    if (is_true(candidate, "original")) return std::nullopt;
    int64_t votes = signed_or_zero(candidate, "votes");
    bool locked = is_true(candidate, "locked");
    // Negative votes disqualify only unlocked candidates; a locked one keeps its bonus whatever
    // its votes.
    if (votes < 0 && !locked) return std::nullopt;
    if (!locked) return votes;
    // Saturates instead of overflowing: any votes above the maximum minus the bonus score exactly
    // the int64 maximum.
    return votes > std::numeric_limits<int64_t>::max() - k_locked_bonus ? std::numeric_limits<int64_t>::max()
                                                                        : votes + k_locked_bonus;
}

DeArrowBranding parse_dearrow_branding(const Json& answer, std::string_view video_id,
                                       std::string_view thumbnail_service) {
    DeArrowBranding branding;
    if (const Json* title = best_candidate(answer, "titles", [](const Json&) { return true; })) {
        // If the chosen title has no string "title", the title stays unset; the next-best
        // candidate is not tried.
        const Json* text = mavo::json::find(*title, "title");
        if (text != nullptr && text->is_string()) branding.title = text->get<std::string>();
    }
    // Thumbnails without a numeric timestamp are not eligible, which is why the find and
    // get<double> below cannot meet a null.
    auto has_timestamp = [](const Json& c) {
        const Json* t = mavo::json::find(c, "timestamp");
        return t != nullptr && t->is_number();
    };
    if (const Json* thumbnail = best_candidate(answer, "thumbnails", has_timestamp)) {
        double time = mavo::json::find(*thumbnail, "timestamp")->get<double>();
        // When the thumbnail host is not a web address, the thumbnail stays unset even though a
        // candidate was picked.
        if (http::is_web_url(thumbnail_service))
            branding.thumbnail = dearrow_thumbnail_url(thumbnail_service, video_id, time);
    }
    return branding;
}

mavo::Result<uint64_t> parse_dislike_count(const Json& answer) {
    const Json* dislikes = mavo::json::find(answer, "dislikes");
    // A missing field is turned into an error result, so the single check below covers both an
    // absent field and a value as_u64 rejects.
    auto count = dislikes ? mavo::json::as_u64(*dislikes) : mavo::Result<uint64_t>(mavo::err("absent"));
    if (!count) return mavo::err(fmt::format("no dislikes field in {} response", k_dislike_service_short_name));
    return *count;
}

std::string dearrow_thumbnail_url(std::string_view thumbnail_service, std::string_view video_id, double time) {
    // fmt's "{}" writes a double in its shortest form: 12.5 gives "12.5" and 30.0 gives "30".
    return http::UrlBuilder(thumbnail_service)
        .path("/api/v1/getThumbnail")
        .query("videoID", video_id)
        .query("time", fmt::format("{}", time))
        .str();
}

}  // namespace reko
