#pragma once
// Text shared by every screen and the action tree, so that counts, durations, deep links,
// reply ids and pasted site links look and compare the same everywhere.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/records.h"

namespace reko {

// The video site's secure web addresses. Links on any of them are rewritten onto the first,
// which is also the prefix of a creator's canonical channel address.
inline constexpr std::array<std::string_view, 3> k_site_web_prefixes = {
    "https://youtube.com/",
    "https://www.youtube.com/",
    "https://m.youtube.com/",
};
inline constexpr std::string_view k_site_canonical_prefix = k_site_web_prefixes[0];
// The host the site itself writes into a creator's address, and so the one devices resolve.
inline constexpr std::string_view k_site_creator_prefix = k_site_web_prefixes[1];
// What follows the host in the address of a creator named by its channel id.
inline constexpr std::string_view k_site_channel_path = "channel/";

inline constexpr std::string_view k_watch_deep_link_prefix = "reko://watch/";
inline constexpr std::string_view k_channel_deep_link_prefix = "reko://channel/";

std::string format_views(uint64_t count);  // "1.2K views"
// What a count of the audience counts: "views", "watching" or "waiting".
std::string_view audience_noun(Audience audience);
// "1.2K views", "10K watching" (a live stream) or "6 waiting" (a scheduled one); absent for 0,
// which the sources give where they know no count.
std::optional<std::string> format_audience(uint64_t count, Audience audience);
// A count text and a publication text joined by " • ", each left out when absent or blank.
std::string join_meta(std::optional<std::string> count, std::string_view published);
// A video's count and publication text: "1.2K views • 3 days ago", "Scheduled for Feb 28, 2023".
std::string video_meta_line(const Video& video);
std::optional<std::string> format_subscribers(uint64_t count);  // absent for 0
std::string format_duration(double seconds);                    // negative and NaN read as 0

// Surrounding Unicode white space removed, then lower-cased: the form every match compares.
std::string fold_case(std::string_view text);

std::string watch_deep_link(std::string_view video_id);
std::string channel_deep_link(std::string_view channel_id);
std::optional<std::string> parse_watch_link(std::string_view text);
std::optional<std::string> parse_channel_link(std::string_view text);

// "reply-" and 16 hex digits; the same comment and text always name the same reply.
std::string reply_id(std::string_view comment_id, std::string_view reply_text);

// Whether the day exists in the proleptic Gregorian calendar (month 1 to 12, 29 February only in
// leap years).
bool is_calendar_day(int64_t year, int month, int day);
// A publication text from outside as it may be shown: empty when it names a day that does not
// exist ("Feb 30, 2024", "20240230", "99999999") or is a signed number ("-1000101"), else the
// text itself.
std::string shown_date_text(std::string_view text);

// A link to one of the site's pages on its canonical host, or absent for anything else.
std::optional<std::string> normalize_video_link(std::string_view text);
// A creator as a paired device reads it: the site's own address on its own host, ".../channel/{id}"
// for a channel id ("UC" and 22 more letters, digits, "-" or "_"), ".../@{handle}" for a handle,
// and a link to a page of the site on that host; absent for any other text.
std::optional<std::string> creator_link(std::string_view id_handle_or_link);
// One name for a creator whichever form names it: the channel id of an id or a ".../channel/{id}"
// link, "@handle" (lower-cased) of a handle or a ".../@handle" link, the canonical link of another
// link to the site, else the text itself.
std::string creator_key(std::string_view id_handle_or_link);

// The video id of a link to a video on the site ("…/watch?v={id}", "…/shorts/{id}",
// "https://youtu.be/{id}") or of our own watch link; absent when the text names no video.
std::optional<std::string> video_id_from_link(std::string_view text);

}  // namespace reko
