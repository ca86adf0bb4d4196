// How yt-dlp's JSON becomes catalogue records. Nothing here fails: a missing or ill-typed field
// reads as its default, so a change in yt-dlp's output degrades a record rather than a page.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "backend/site_pages.h"
#include "backend/ytdlp.h"
#include "model/text_format.h"
#include "platform/net/http.h"
#include "platform/ui/format.h"

namespace reko {
namespace {

using mavo::json::Json;

// Multiplies a day count into the seconds that the relative formatter takes. For example, an age
// of 3 days becomes 259200.
constexpr int64_t k_seconds_per_day = 86400;
// Ages from 1 up to this many days read as relative text. Older uploads, and dates after today (a
// negative age), get the "Mon D, YYYY" form instead.
constexpr int64_t k_days_shown_as_age = 364;
// Read at month - 1, and only once the date has passed is_calendar_day.
constexpr std::array<std::string_view, 12> k_month_abbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Every field lookup in this file goes through here, and every caller treats a null pointer as the
// field being absent.
const Json* member(const Json& object, std::string_view key) { return mavo::json::find(object, key); }

// Only a real JSON boolean true counts. A string "true", the number 1, null or a missing key all
// read as false.
bool json_true(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

// Clamps at the largest value instead of wrapping around, so a huge input cannot come out as a
// small score. For example, max - 1 plus 5 gives max.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The a != 0 test keeps the division from dividing by zero. For a = b = 2^32, max / a is 2^32 - 1,
// which is less than b, so the result is max rather than a wrapped 0.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}

// Only web addresses are ever handed on to the image store.
std::string web_url(const Json& object) {
    // A missing or non-string url reads as empty. An empty result is what every caller tests to
    // skip the thumbnail.
    std::string url = ytdlp_json_string(object, "url");
    return mavo_net::http::is_web_url(url) ? url : std::string();
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Moves the start of the year to March so that the leap day falls last. January and February
    // therefore count in the year before.
    y -= m <= 2;
    // Groups years into 400-year eras. Subtracting 399 makes the division round down for negative
    // years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    // The year within its era, from 0 to 399.
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The day count from March 1, from 0 to 365. March 1 gives (0 + 2) / 5 = 0, and January 1
    // gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Tracing 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080. Then 4 * 146097 +
    // 135080 = 719468, so the result is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Gives null unless the value is an array, so callers can loop over the result without checking
// its type again.
const Json* thumbnail_list(const Json& object) {
    const Json* list = member(object, "thumbnails");
    return list != nullptr && list->is_array() ? list : nullptr;
}

// The url of the first thumbnail carrying `id`, when it has a usable one.
std::string tagged_thumbnail(const Json& thumbnails, std::string_view id) {
    // The search stops at the first thumbnail with a matching id. If that thumbnail's url is not a
    // web address the result is empty, and the caller falls back to choosing by shape.
    if (!thumbnails.is_array()) return {};
    for (const Json& t : thumbnails) {
        if (ytdlp_json_string(t, "id") == id) return web_url(t);
    }
    return {};
}

// The widest thumbnail that `fits`; the later one wins among equal widths.
template <class Fits>
std::string widest_thumbnail(const Json& thumbnails, Fits fits) {
    if (!thumbnails.is_array()) return {};
    // found lets the first fitting thumbnail win even when its width reads as 0, because a missing
    // width is passed in as 0.
    std::string best;
    uint64_t best_width = 0;
    bool found = false;
    for (const Json& t : thumbnails) {
        uint64_t w = ytdlp_json_u64(t, "width");
        uint64_t h = ytdlp_json_u64(t, "height");
        std::string url = web_url(t);
        if (url.empty() || !fits(w, h)) continue;
        // Because of >=, widths 88, 176, 176 pick the third thumbnail.
        if (!found || w >= best_width) {
            best = std::move(url);
            best_width = w;
            found = true;
        }
    }
    return best;
}

}  // namespace

// A number, null or object under the key reads as empty, never as a text form of the value.
std::string ytdlp_json_string(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// A missing key, or any value that as_u64 refuses, reads as 0.
uint64_t ytdlp_json_u64(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (v == nullptr) return 0;
    auto n = mavo::json::as_u64(*v);
    return n ? *n : 0;
}

// Only JSON numbers count, so a numeric string such as "12.5" reads as 0.0.
double ytdlp_json_f64(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v != nullptr && v->is_number() ? v->get<double>() : 0.0;
}

// A key that is present but holds an empty string falls through to the next key, the same as a
// missing one.
std::string ytdlp_first_string(const Json& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        std::string text = ytdlp_json_string(object, key);
        if (!text.empty()) return text;
    }
    return {};
}

// Builds a yt-dlp output template with each field JSON-encoded and separated by tabs. For example,
// {"url", "ext"} gives "%(url)j\t%(ext)j". Tabs inside a text value are escaped in JSON, so only
// the separators split the line.
std::string ytdlp_print_template(std::span<const std::string_view> fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '\t';
        out += fmt::format("%({})j", fields[i]);
    }
    return out;
}

// Reads only the first line and drops a trailing CR. Each field takes the next tab-separated piece
// in order. A piece that does not parse becomes null, fields left without a piece become null, and
// pieces beyond the field list are ignored.
std::map<std::string, Json> ytdlp_parse_print_line(std::string_view output, std::span<const std::string_view> fields) {
    std::string_view line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::map<std::string, Json> values;
    bool pieces_left = true;
    for (std::string_view field : fields) {
        Json value = nullptr;
        if (pieces_left) {
            auto tab = line.find('\t');
            auto parsed = mavo::json::parse(line.substr(0, tab));
            if (parsed) value = std::move(*parsed);
            // With no tab left this is the last piece, so every later field is stored as null.
            pieces_left = tab != std::string_view::npos;
            if (pieces_left) line.remove_prefix(tab + 1);
        }
        // emplace keeps the first value when a field name appears twice in fields.
        values.emplace(std::string(field), std::move(value));
    }
    return values;
}

// Only exactly eight digits are read as YYYYMMDD. Any other text goes to shown_date_text
// unchanged.
std::string ytdlp_published_text(std::string_view upload_date, int64_t today_days) {
    bool eight_digits = upload_date.size() == 8 && std::all_of(upload_date.begin(), upload_date.end(),
                                                               [](char c) { return c >= '0' && c <= '9'; });
    if (!eight_digits) return shown_date_text(upload_date);
    auto number = [&](size_t from, size_t count) {
        int value = 0;
        // The length and the digits are already checked, so each part stays small: the year is at
        // most 9999.
        for (char c : upload_date.substr(from, count)) value = value * 10 + (c - '0');
        return value;
    };
    int year = number(0, 4);
    int month = number(4, 2);
    int day = number(6, 2);
    // No date rather than a day that does not exist.
    if (!is_calendar_day(year, month, day)) return {};
    // For example, an upload three days before today gives relative(3 * 86400). Month 1, day 5 of
    // year Y, more than 364 days back, gives "Jan 5, Y".
    int64_t age = today_days - days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    if (age == 0) return "today";
    if (age >= 1 && age <= k_days_shown_as_age) return mavo_ui::format::relative(age * k_seconds_per_day);
    return fmt::format("{} {}, {}", k_month_abbreviations[static_cast<size_t>(month - 1)], day, year);
}

// Ranks a thumbnail by its pixel area plus its preference. 1280x720 with preference 2 scores
// 921602. A missing width or height makes the area 0, so only the preference counts.
uint64_t ytdlp_thumbnail_score(const Json& thumbnail) {
    uint64_t area = saturating_mul(ytdlp_json_u64(thumbnail, "width"), ytdlp_json_u64(thumbnail, "height"));
    return saturating_add(area, ytdlp_json_u64(thumbnail, "preference"));
}

Video ytdlp_video_from_json(const Json& entry, std::string_view category, const YtDlpMapping& mapping) {
    Video v;
    v.id = ytdlp_json_string(entry, "id");
    v.title = ytdlp_first_string(entry, {"title", "fulltitle"});
    v.channel_id = ytdlp_first_string(entry, {"channel_id", "uploader_id"});
    v.channel_name = ytdlp_first_string(entry, {"channel", "uploader", "uploader_id"});
    if (v.channel_name.empty()) v.channel_name = "Unknown";
    // Falls back to the video id. For entries that come through ytdlp_videos_from_entries, which
    // skips empty ids, the seed is therefore never empty.
    v.channel_seed = v.channel_id.empty() ? v.id : v.channel_id;
    v.views = ytdlp_json_u64(entry, "view_count");
    v.likes = ytdlp_json_u64(entry, "like_count");
    v.description = ytdlp_json_string(entry, "description");
    v.live = json_true(entry, "is_live");

    // A length no video has is no length: clamped, it would show as another one.
    double duration = ytdlp_json_f64(entry, "duration");
    // Negative values and values of 2^32 and above leave duration at its default. Values in range
    // are truncated, so 12.9 becomes 12.
    if (duration >= 0.0 && duration < static_cast<double>(std::numeric_limits<uint32_t>::max()) + 1.0)
        v.duration = static_cast<uint32_t>(duration);

    v.published = ytdlp_published_text(ytdlp_json_string(entry, "upload_date"), mapping.today_days);

    if (const Json* thumbnails = thumbnail_list(entry)) {
        // The first usable thumbnail is always taken. After that the highest score wins, and a
        // later thumbnail wins a tie.
        uint64_t best_score = 0;
        for (const Json& t : *thumbnails) {
            std::string url = web_url(t);
            if (url.empty()) continue;
            uint64_t score = ytdlp_thumbnail_score(t);
            if (v.thumbnail_url.empty() || score >= best_score) {
                v.thumbnail_url = std::move(url);
                best_score = score;
            }
        }
    }
    // Used when no thumbnail entry has a web url, or there is no thumbnail list. The fallback is
    // built from the video id alone.
    if (v.thumbnail_url.empty()) v.thumbnail_url = backend::live::video_thumbnail_url(mapping.images, v.id);

    v.seed = v.id;
    v.category = std::string(category);
    return v;
}

std::vector<Video> ytdlp_videos_from_entries(const Json& answer, std::string_view category,
                                             const YtDlpMapping& mapping) {
    std::vector<Video> videos;
    const Json* entries = member(answer, "entries");
    // A missing entries key, or one that is not an array, gives an empty list rather than an
    // error.
    if (entries == nullptr || !entries->is_array()) return videos;
    for (const Json& entry : *entries) {
        // Entries without a string id are dropped. They would give records with no id and no seed.
        if (ytdlp_json_string(entry, "id").empty()) continue;
        videos.push_back(ytdlp_video_from_json(entry, category, mapping));
    }
    return videos;
}

std::string ytdlp_best_avatar(const Json& thumbnails) {
    // Accepts nearly square images: |w - h| <= max(1, w / 4). 800x640 differs by 160 against an
    // allowance of 200, so it fits. 800x500 differs by 300, so it does not. A zero side is
    // rejected.
    return widest_thumbnail(thumbnails, [](uint64_t w, uint64_t h) {
        if (w == 0 || h == 0) return false;
        uint64_t difference = w > h ? w - h : h - w;
        return difference <= std::max<uint64_t>(1, w / 4);
    });
}

std::string ytdlp_best_banner(const Json& thumbnails) {
    // Needs an aspect ratio of at least 3:1. 2560x424 (about 6.0) fits and 1280x720 does not. The
    // h > 0 test keeps the division defined.
    return widest_thumbnail(thumbnails, [](uint64_t w, uint64_t h) {
        return h > 0 && static_cast<double>(w) / static_cast<double>(h) >= 3.0;
    });
}

Channel ytdlp_channel_from_json(const Json& answer) {
    Channel c;
    c.id = ytdlp_first_string(answer, {"channel_id", "id"});
    c.name = ytdlp_first_string(answer, {"channel", "uploader", "title"});
    c.handle = ytdlp_first_string(answer, {"uploader_id", "channel_id"});
    // A channel with neither an uploader_id nor a channel_id gets its id as the handle, which may
    // come from the plain "id" field.
    if (c.handle.empty()) c.handle = c.id;
    c.subscribers = ytdlp_json_u64(answer, "channel_follower_count");
    c.verified = json_true(answer, "channel_is_verified");
    c.description = ytdlp_json_string(answer, "description");
    c.seed = c.id;
    if (const Json* thumbnails = thumbnail_list(answer)) {
        // The uncropped images tagged by id come first. Choosing by shape applies only when no
        // such tag gives a web url.
        c.avatar_url = tagged_thumbnail(*thumbnails, "avatar_uncropped");
        if (c.avatar_url.empty()) c.avatar_url = ytdlp_best_avatar(*thumbnails);
        c.banner_url = tagged_thumbnail(*thumbnails, "banner_uncropped");
        if (c.banner_url.empty()) c.banner_url = ytdlp_best_banner(*thumbnails);
    }
    return c;
}

PlaylistPage ytdlp_playlist_from_json(const Json& answer, std::string_view asked_id, const YtDlpMapping& mapping) {
    PlaylistPage page;
    page.videos = ytdlp_videos_from_entries(answer, "Playlist", mapping);
    Playlist& p = page.playlist;
    p.id = ytdlp_json_string(answer, "id");
    if (p.id.empty()) p.id = std::string(asked_id);
    p.seed = p.id;
    p.title = ytdlp_first_string(answer, {"title", "playlist_title"});
    p.channel_id = ytdlp_first_string(answer, {"channel_id", "uploader_id"});
    p.channel_name = ytdlp_first_string(answer, {"channel", "uploader"});
    if (!page.videos.empty()) p.thumbnail_url = page.videos.front().thumbnail_url;
    // A stated playlist_count wins, including a stated 0. When the count is absent or not readable
    // as u64, the count falls back to the parsed videos. Those exclude entries without an id, so 3
    // entries with one id missing give a count of 2.
    const Json* count = member(answer, "playlist_count");
    auto stated = count ? mavo::json::as_u64(*count) : mavo::Result<uint64_t>(mavo::err("absent"));
    p.video_count = stated ? *stated : page.videos.size();
    p.video_ids = backend::live::collect_video_ids(page.videos);
    return page;
}

// Expects the map made by ytdlp_parse_print_line, in which each requested field is present and may
// be null.
BackendResult<PlaybackSource> ytdlp_stream_from_fields(const std::map<std::string, Json>& fields,
                                                       std::string_view video_id) {
    auto field = [&](std::string_view key) -> const Json* {
        auto it = fields.find(std::string(key));
        return it == fields.end() ? nullptr : &it->second;
    };
    auto text = [&](std::string_view key) {
        const Json* v = field(key);
        return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    auto whole = [&](std::string_view key) -> uint32_t {
        const Json* v = field(key);
        auto n = v ? mavo::json::as_u32(*v) : mavo::Result<uint32_t>(mavo::err("absent"));
        return n ? *n : 0;
    };

    PlaybackSource source;
    source.url = text("url");
    // A missing url, a non-string url or a url that is not a web address ends in an error. It
    // never yields a source with an empty url.
    if (!mavo_net::http::is_web_url(source.url)) {
        return mavo::err(BackendError(
            fmt::format("no directly-playable https format for {} (DRM-only or extraction changed)", video_id)));
    }
    // A missing ext or vcodec leaves its side empty, for example "mp4; ".
    source.format = fmt::format("{}; {}", text("ext"), text("vcodec"));
    source.quality = text("format_note");
    if (source.quality.empty()) source.quality = text("resolution");
    source.width = whole("width");
    source.height = whole("height");
    std::string acodec = text("acodec");
    // An acodec of "none" marks a format with no audio track, and a missing acodec counts the
    // same.
    source.has_audio = !acodec.empty() && acodec != "none";
    const Json* fps = field("fps");
    // A missing or non-numeric fps reads as 1. Otherwise the value is rounded and then clamped to
    // 1..255: 29.97 becomes 30, 0 becomes 1 and 300 becomes 255.
    double rounded = fps && fps->is_number() ? std::round(fps->get<double>()) : 1.0;
    source.fps = static_cast<uint8_t>(std::clamp(rounded, 1.0, 255.0));
    return source;
}

}  // namespace reko
