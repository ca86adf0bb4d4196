/*
 * Drives yt-dlp as a child process for each catalogue call. run hands the arguments to the
 * injected CommandRunner under a time limit and an output cap, rejects a run that did not complete
 * or exited non-zero, and returns standard output as valid UTF-8; run_json and print_fields build
 * on it. The mapping functions then turn answers into records, using the image host and today's
 * date from mapping(). Every id reaches the command line only through the site_pages URL builders,
 * after a "--".
 */
#include "backend/ytdlp.h"

#include <array>

#include <fmt/format.h>

#include "backend/site_pages.h"
#include "platform/base/text.h"

namespace reko {
namespace {

using mavo::json::Json;
using std::chrono::seconds;

// Time limits per kind of run; the probe is short since it only asks for the version.
constexpr seconds k_probe_limit{3};
constexpr seconds k_search_limit{30};
constexpr seconds k_video_limit{45};
constexpr seconds k_channel_limit{90};
constexpr seconds k_trending_limit{30};
constexpr seconds k_playlist_limit{60};
constexpr seconds k_stream_limit{45};

// This order is the order of the printed TAB pieces: print_fields passes the same span to the
// template and to the parser, so names and values pair by position.
constexpr std::array<std::string_view, 11> k_video_fields = {"id",          "title",       "channel",    "channel_id",
                                                             "uploader_id", "view_count",  "like_count", "duration",
                                                             "upload_date", "description", "is_live"};

constexpr std::array<std::string_view, 9> k_stream_fields = {"url",        "width", "height", "fps",   "format_note",
                                                             "resolution", "ext",   "vcodec", "acodec"};

BackendError error(std::string text) { return BackendError(std::move(text)); }

// The last line yt-dlp wrote to standard error: its own summary of what went wrong.
std::string last_error_line(std::string_view stderr_bytes) {
    // Trailing line breaks go first, so "a\nERROR: x\n" yields "ERROR: x" rather than an empty
    // line; output with no newline is returned whole, trimmed.
    std::string text = mavo::text::make_valid_utf8(stderr_bytes);
    std::string_view rest = text;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    auto newline = rest.rfind('\n');
    if (newline != std::string_view::npos) rest.remove_prefix(newline + 1);
    return std::string(mavo::text::trim(rest));
}

int64_t system_today() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // floor rather than truncation, so a moment before the epoch counts as the day before it.
    return std::chrono::floor<std::chrono::days>(now).count();
}

std::vector<std::string> listing_args(std::string_view url) {
    // --playlist-end stops yt-dlp after k_listing_count entries, and "--" ends option parsing
    // before the URL.
    return {"-J", "--flat-playlist", "--no-warnings", "--playlist-end", std::to_string(YtDlpBackend::k_listing_count),
            "--", std::string(url)};
}

void keep_listing_count(std::vector<Video>& videos) {
    // Listings are cut again here, since the search arguments carry no --playlist-end.
    if (videos.size() > YtDlpBackend::k_listing_count) videos.resize(YtDlpBackend::k_listing_count);
}

}  // namespace

YtDlpBackend::YtDlpBackend(const ServiceHosts& hosts, CommandRunner runner, Today today, std::string version)
    : site_(hosts.site),
      images_(hosts.images),
      runner_(std::move(runner)),
      today_(std::move(today)),
      version_(std::move(version)),
      name_(fmt::format("yt-dlp {}", version_)) {}

BackendResult<YtDlpBackend> YtDlpBackend::detect(const ServiceHosts& hosts, CommandRunner runner, Today today) {
    // Empty runner or clock arguments fall back to the real command runner and the system clock.
    if (!runner) runner = bounded_command::run;
    if (!today) today = system_today;
    auto out = runner(k_program, {"--version"}, bounded_command::Limits{k_probe_limit, k_probe_output_cap});
    if (!out) return mavo::err(error(fmt::format("yt-dlp not runnable: {}", out.error())));
    // exit_code is read only once completed() holds; the timed_out flag travels with the error.
    if (!out->completed()) return mavo::err(BackendError(out->failure_text(), out->timed_out));
    if (*out->exit_code != 0) return mavo::err(error("yt-dlp --version failed"));
    // The version is standard output repaired to UTF-8 and trimmed; it also forms the backend's
    // name.
    std::string version(mavo::text::trim(mavo::text::make_valid_utf8(out->stdout_bytes)));
    return YtDlpBackend(hosts, std::move(runner), std::move(today), std::move(version));
}

BackendResult<bounded_command::Output> YtDlpBackend::start(const std::vector<std::string>& args,
                                                           const bounded_command::Limits& limits) const {
    auto out = runner_(k_program, args, limits);
    // A runner error means the program could not be run at all, as opposed to a run that failed.
    if (!out) return mavo::err(error(fmt::format("yt-dlp failed safely: {}", out.error())));
    return std::move(*out);
}

BackendResult<std::string> YtDlpBackend::run(const std::vector<std::string>& args, seconds limit) const {
    auto out = start(args, bounded_command::Limits{limit, k_output_cap});
    if (!out) return mavo::err(out.error());
    if (!out->completed()) return mavo::err(error(out->failure_text()));
    // Only yt-dlp's final stderr line goes into the error text.
    if (*out->exit_code != 0)
        return mavo::err(error(fmt::format("yt-dlp failed: {}", last_error_line(out->stderr_bytes))));
    return mavo::text::make_valid_utf8(out->stdout_bytes);
}

BackendResult<Json> YtDlpBackend::run_json(const std::vector<std::string>& args, seconds limit) const {
    auto text = run(args, limit);
    if (!text) return mavo::err(text.error());
    // Surrounding whitespace, such as the closing newline, is trimmed before parsing.
    auto parsed = mavo::json::parse(mavo::text::trim(*text));
    if (!parsed) return mavo::err(error(fmt::format("yt-dlp JSON parse: {}", parsed.error())));
    return std::move(*parsed);
}

BackendResult<std::map<std::string, Json>> YtDlpBackend::print_fields(std::span<const std::string_view> fields,
                                                                      std::optional<std::string_view> format,
                                                                      std::string_view url, seconds limit) const {
    // --no-playlist keeps a watch URL that also names a list to the single video.
    std::vector<std::string> args = {"--no-warnings", "--no-playlist"};
    if (format) {
        args.emplace_back("-f");
        args.emplace_back(*format);
    }
    args.emplace_back("--print");
    args.push_back(ytdlp_print_template(fields));
    args.emplace_back("--");
    args.emplace_back(url);
    auto text = run(args, limit);
    if (!text) return mavo::err(text.error());
    return ytdlp_parse_print_line(*text, fields);
}

// The clock is read on every call, so a long-lived backend dates uploads against the current day.
YtDlpMapping YtDlpBackend::mapping() const { return YtDlpMapping{images_, today_()}; }

BackendResult<CataloguePage> YtDlpBackend::videos_listing(const std::vector<std::string>& args, seconds limit,
                                                          std::string_view category) const {
    auto answer = run_json(args, limit);
    if (!answer) return mavo::err(answer.error());
    auto videos = ytdlp_videos_from_entries(*answer, category, mapping());
    keep_listing_count(videos);
    return CataloguePage{catalogue_page::Videos{std::move(videos)}};
}

BackendResult<CataloguePage> YtDlpBackend::search(std::string_view query) const {
    std::vector<std::string> args = {"-J", "--flat-playlist", "--no-warnings", "--",
                                     fmt::format("ytsearch{}:{}", k_listing_count, query)};
    return videos_listing(args, k_search_limit, "Search");
}

BackendResult<CataloguePage> YtDlpBackend::video(std::string_view id) const {
    auto url = backend::watch_url(site_, id);
    if (!url) return mavo::err(error(url.error()));
    auto fields = print_fields(k_video_fields, std::nullopt, *url, k_video_limit);
    if (!fields) return mavo::err(fields.error());
    // The printed fields are gathered into one JSON object so the mapper that reads listing
    // entries can read them too.
    Json entry = Json::object();
    for (auto& [key, value] : *fields) entry[key] = std::move(value);
    return CataloguePage{catalogue_page::Video{ytdlp_video_from_json(entry, "Video", mapping())}};
}

BackendResult<CataloguePage> YtDlpBackend::channel(std::string_view id) const {
    auto url = backend::channel_videos_url(site_, id);
    if (!url) return mavo::err(error(url.error()));
    auto answer = run_json(listing_args(*url), k_channel_limit);
    if (!answer) return mavo::err(answer.error());
    Channel creator = ytdlp_channel_from_json(*answer);
    auto uploads = ytdlp_videos_from_entries(*answer, "Channel", mapping());
    keep_listing_count(uploads);
    for (Video& upload : uploads) {
        // A known creator id replaces each upload's channel id and seed; a missing or "Unknown"
        // name is filled from the creator.
        if (!creator.id.empty()) {
            upload.channel_id = creator.id;
            upload.channel_seed = creator.id;
        }
        if (upload.channel_name.empty() || upload.channel_name == "Unknown") upload.channel_name = creator.name;
    }
    return CataloguePage{catalogue_page::Channel{std::move(creator), std::move(uploads)}};
}

BackendResult<CataloguePage> YtDlpBackend::related(std::string_view) const {
    // Always an empty page, never an error.
    return CataloguePage{catalogue_page::Videos{}};
}

BackendResult<CataloguePage> YtDlpBackend::trending() const {
    return videos_listing(listing_args(backend::trending_url(site_)), k_trending_limit, "Trending");
}

BackendResult<PlaylistPage> YtDlpBackend::playlist(std::string_view id) const {
    auto url = backend::playlist_url(site_, id);
    if (!url) return mavo::err(error(url.error()));
    auto answer = run_json(listing_args(*url), k_playlist_limit);
    if (!answer) return mavo::err(answer.error());
    PlaylistPage page = ytdlp_playlist_from_json(*answer, id, mapping());
    // The videos and the playlist's id list are both cut to k_listing_count.
    if (page.videos.size() > k_listing_count) {
        page.videos.resize(k_listing_count);
        page.playlist.video_ids.resize(k_listing_count);
    }
    return page;
}

BackendResult<PlaybackSource> YtDlpBackend::resolve_stream(std::string_view video_id) const {
    auto url = backend::watch_url(site_, video_id);
    if (!url) return mavo::err(error(url.error()));
    // k_stream_format prefers an https format with both video and audio, falling back step by step
    // to plain best.
    auto fields = print_fields(k_stream_fields, k_stream_format, *url, k_stream_limit);
    if (!fields) return mavo::err(fields.error());
    return ytdlp_stream_from_fields(*fields, video_id);
}

}  // namespace reko
