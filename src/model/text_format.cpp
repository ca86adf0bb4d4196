#include "model/text_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/base/fnv.h"
#include "platform/base/text.h"
#include "platform/ui/format.h"

namespace reko {
namespace {

// Longest page path a pasted link may carry; longer text is not a link someone copied.
constexpr size_t k_max_link_path_bytes = 232;

std::optional<std::string> after_prefix(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    return std::string(text.substr(prefix.size()));
}

uint64_t saturating_whole_seconds(double seconds) {
    if (!(seconds > 0)) return 0;  // also NaN
    // 2^64 is exactly representable; every double below it converts without overflow.
    if (seconds >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(seconds);
}

}  // namespace

std::string format_views(uint64_t count) { return fmt::format("{} views", mavo_ui::format::compact_count(count)); }

std::string_view audience_noun(Audience audience) {
    switch (audience) {
        case Audience::Views:
            return "views";
        case Audience::Watching:
            return "watching";
        case Audience::Waiting:
            return "waiting";
    }
    return "views";
}

std::optional<std::string> format_audience(uint64_t count, Audience audience) {
    // The sources give 0 where they give no count: a count of nobody is not shown.
    if (count == 0) return std::nullopt;
    return fmt::format("{} {}", mavo_ui::format::compact_count(count), audience_noun(audience));
}

std::string join_meta(std::optional<std::string> count, std::string_view published) {
    std::string line = std::move(count).value_or("");
    if (!mavo::text::trim(published).empty()) {
        if (!line.empty()) line += " • ";
        line += published;
    }
    return line;
}

std::string video_meta_line(const Video& video) {
    return join_meta(format_audience(video.views, video.audience), video.published);
}

std::optional<std::string> format_subscribers(uint64_t count) {
    if (count == 0) return std::nullopt;
    return fmt::format("{} subscribers", mavo_ui::format::compact_count(count));
}

std::string format_duration(double seconds) { return mavo_ui::format::timecode(saturating_whole_seconds(seconds)); }

std::string fold_case(std::string_view text) { return mavo::text::fold_case(text); }

std::string watch_deep_link(std::string_view video_id) {
    return fmt::format("{}{}", k_watch_deep_link_prefix, video_id);
}

std::string channel_deep_link(std::string_view channel_id) {
    return fmt::format("{}{}", k_channel_deep_link_prefix, channel_id);
}

std::optional<std::string> parse_watch_link(std::string_view text) {
    return after_prefix(text, k_watch_deep_link_prefix);
}

std::optional<std::string> parse_channel_link(std::string_view text) {
    return after_prefix(text, k_channel_deep_link_prefix);
}

std::string reply_id(std::string_view comment_id, std::string_view reply_text) {
    // The separator byte never occurs in UTF-8, so ("ab", "cabc") and ("abca", "bc") differ.
    uint64_t hash = mavo::Fnv1a64().add(comment_id).add_byte(0xff).add(reply_text).value();
    return fmt::format("reply-{:016x}", hash);
}

namespace {

constexpr std::array<std::string_view, 12> k_month_names = {"january",   "february", "march",    "april",
                                                            "may",       "june",     "july",     "august",
                                                            "september", "october",  "november", "december"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of the digits at the front of `text` (at most `max` of them), consumed; none without one.
std::optional<int64_t> take_number(std::string_view& text, size_t max) {
    size_t n = 0;
    int64_t value = 0;
    while (n < text.size() && n < max && is_digit(text[n])) value = value * 10 + (text[n++] - '0');
    if (n == 0 || (n < text.size() && is_digit(text[n]))) return std::nullopt;
    text.remove_prefix(n);
    return value;
}

// The month named by the letters at the front of `text`, in full or by its first three letters,
// in any letter case; the letters are consumed.
std::optional<int> take_month(std::string_view& text) {
    size_t n = 0;
    while (n < text.size() && std::isalpha(static_cast<unsigned char>(text[n]))) ++n;
    if (n < 3 || n > k_month_names[8].size()) return std::nullopt;
    std::string word(text.substr(0, n));
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (size_t m = 0; m < k_month_names.size(); ++m) {
        if (word == k_month_names[m] || (n == 3 && k_month_names[m].starts_with(word))) {
            text.remove_prefix(n);
            return int(m) + 1;
        }
    }
    return std::nullopt;
}

// Whether `text` starts with a date written "Mon D, YYYY" that names a day no calendar has.
bool starts_with_impossible_written_date(std::string_view text) {
    const auto month = take_month(text);
    if (!month || !text.starts_with(' ')) return false;
    text.remove_prefix(1);
    const auto day = take_number(text, 2);
    if (!day) return false;
    if (text.starts_with(',')) text.remove_prefix(1);
    if (!text.starts_with(' ')) return false;
    text.remove_prefix(1);
    const auto year = take_number(text, 4);
    return year && !is_calendar_day(*year, *month, int(*day));
}

// Eight digits alone, read as year, month and day, that are not a day of the calendar.
bool is_impossible_digit_date(std::string_view text) {
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), is_digit)) return false;
    const auto number = [&](size_t from, size_t count) {
        int value = 0;
        for (char c : text.substr(from, count)) value = value * 10 + (c - '0');
        return value;
    };
    return !is_calendar_day(number(0, 4), number(4, 2), number(6, 2));
}

// "-1000101": a number with a sign names no day.
bool is_signed_number(std::string_view text) {
    return text.size() > 1 && (text[0] == '-' || text[0] == '+') && std::all_of(text.begin() + 1, text.end(), is_digit);
}

}  // namespace

bool is_calendar_day(int64_t year, int month, int day) {
    static constexpr std::array<int, 12> k_days_in_month = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= k_days_in_month[size_t(month - 1)] + (month == 2 && leap ? 1 : 0);
}

std::string shown_date_text(std::string_view text) {
    const std::string_view trimmed = mavo::text::trim(text);
    if (is_impossible_digit_date(trimmed) || is_signed_number(trimmed)) return {};
    // "Premiered Feb 30, 2024" as much as "Feb 30, 2024": a month name anywhere that starts a word.
    for (size_t i = 0; i < trimmed.size(); ++i) {
        const bool word_start = i == 0 || !std::isalpha(static_cast<unsigned char>(trimmed[i - 1]));
        if (word_start && starts_with_impossible_written_date(trimmed.substr(i))) return {};
    }
    return std::string(text);
}

namespace {

constexpr size_t k_max_video_id_bytes = 64;
constexpr std::string_view k_short_link_prefix = "https://youtu.be/";

// Letters, digits, "-" and "_": the only ids the site gives its videos.
bool is_video_id(std::string_view id) {
    if (id.empty() || id.size() > k_max_video_id_bytes) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

std::optional<std::string> video_id(std::string_view id) {
    if (!is_video_id(id)) return std::nullopt;
    return std::string(id);
}

// The text up to the first of "?", "&" or "#".
std::string_view up_to_query(std::string_view text) { return text.substr(0, text.find_first_of("?&#")); }

// The value of the query parameter "v".
std::optional<std::string_view> v_parameter(std::string_view query) {
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        if (pair.starts_with("v=")) return pair.substr(2);
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> video_id_from_link(std::string_view text) {
    const std::string_view link = mavo::text::trim(text);
    if (link.starts_with(k_watch_deep_link_prefix)) return video_id(link.substr(k_watch_deep_link_prefix.size()));
    if (link.starts_with(k_short_link_prefix)) return video_id(up_to_query(link.substr(k_short_link_prefix.size())));
    for (std::string_view prefix : k_site_web_prefixes) {
        if (!link.starts_with(prefix)) continue;
        std::string_view path = link.substr(prefix.size());
        path = path.substr(0, path.find('#'));
        if (path.starts_with("watch?")) {
            const auto v = v_parameter(path.substr(6));
            return v ? video_id(*v) : std::nullopt;
        }
        if (path.starts_with("shorts/")) return video_id(up_to_query(path.substr(7)));
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

constexpr size_t k_channel_id_bytes = 24;
constexpr size_t k_max_handle_bytes = 100;

bool is_channel_id(std::string_view id) {
    return id.size() == k_channel_id_bytes && id.starts_with("UC") && is_video_id(id);
}

// Letters, digits, "-", "_" and "." after the "@".
bool is_handle(std::string_view handle) {
    if (handle.size() < 2 || handle.size() > k_max_handle_bytes || handle.front() != '@') return false;
    return std::ranges::all_of(handle.substr(1), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// The path of a link to the site, without the host, the query and what follows the first page
// name ("@name/videos" is "@name"); absent for text that is no link to the site.
std::optional<std::string_view> site_path(std::string_view link) {
    for (std::string_view prefix : k_site_web_prefixes)
        if (link.starts_with(prefix)) return link.substr(prefix.size(), link.find_first_of("?#") - prefix.size());
    return std::nullopt;
}

std::string_view first_segment(std::string_view path) { return path.substr(0, path.find('/')); }

}  // namespace

std::optional<std::string> creator_link(std::string_view text) {
    const std::string_view name = mavo::text::trim(text);
    if (is_channel_id(name)) return fmt::format("{}{}{}", k_site_creator_prefix, k_site_channel_path, name);
    if (is_handle(name)) return fmt::format("{}{}", k_site_creator_prefix, name);
    const std::optional<std::string> canonical = normalize_video_link(name);
    if (!canonical) return std::nullopt;
    return fmt::format("{}{}", k_site_creator_prefix,
                       std::string_view(*canonical).substr(k_site_canonical_prefix.size()));
}

std::string creator_key(std::string_view text) {
    const std::string_view name = mavo::text::trim(text);
    if (is_handle(name)) return mavo::text::to_lower(name);
    const std::optional<std::string_view> path = site_path(name);
    if (!path) return std::string(name);
    if (path->starts_with(k_site_channel_path)) {
        const std::string_view id = first_segment(path->substr(k_site_channel_path.size()));
        if (is_channel_id(id)) return std::string(id);
    }
    if (const std::string_view handle = first_segment(*path); is_handle(handle)) return mavo::text::to_lower(handle);
    return normalize_video_link(name).value_or(std::string(name));
}

std::optional<std::string> normalize_video_link(std::string_view text) {
    std::string_view link = mavo::text::trim(text);
    for (std::string_view prefix : k_site_web_prefixes) {
        if (!link.starts_with(prefix)) continue;
        std::string_view path = link.substr(prefix.size());
        if (path.empty() || path.size() > k_max_link_path_bytes) return std::nullopt;
        // Links reach us from paired devices; nothing that is not clean text goes on.
        if (mavo::text::has_control_char(path) || !mavo::text::is_valid_utf8(path)) return std::nullopt;
        return fmt::format("{}{}", k_site_canonical_prefix, path);
    }
    return std::nullopt;
}

}  // namespace reko
