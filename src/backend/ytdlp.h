#pragma once
// Catalogue answers from the yt-dlp program, run as a child process for each call. It is the
// only backend that hands out a directly playable stream URL.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "backend/service_hosts.h"
#include "platform/base/json.h"
#include "platform/sys/bounded_command.h"

namespace reko {

// Runs one program; bounded_command::run unless a test stands in.
using CommandRunner = std::function<mavo::Result<bounded_command::Output>(
    std::string_view program, const std::vector<std::string>& args, const bounded_command::Limits& limits)>;

// What a listing entry or a printed record needs besides its own fields.
struct YtDlpMapping {
    std::string_view images;  // the image host, for the standard thumbnail
    int64_t today_days = 0;
};

class YtDlpBackend final : public Backend {
public:
    static constexpr std::string_view k_program = "yt-dlp";
    static constexpr size_t k_probe_output_cap = 64 * 1024;
    static constexpr size_t k_output_cap = 8 * 1024 * 1024;
    static constexpr uint32_t k_listing_count = 30;
    static constexpr std::string_view k_stream_format =
        "best[protocol^=https][vcodec!=none][acodec!=none]/best[ext=mp4][protocol^=https]/best[protocol^=https]/best";

    // Days since 1970-01-01 in UTC; the system clock unless a test fixes it.
    using Today = std::function<int64_t()>;

    // Runs "yt-dlp --version"; the backend exists only when that works.
    static BackendResult<YtDlpBackend> detect(const ServiceHosts& hosts, CommandRunner runner = {}, Today today = {});

    const std::string& version() const { return version_; }

    // The program's standard output, or the reason the run failed.
    BackendResult<std::string> run(const std::vector<std::string>& args, std::chrono::seconds limit) const;
    BackendResult<mavo::json::Json> run_json(const std::vector<std::string>& args, std::chrono::seconds limit) const;
    // One "--print" run: the first printed line split on TAB, each piece read as JSON (null when
    // it is not JSON or missing), under its field name.
    BackendResult<std::map<std::string, mavo::json::Json>> print_fields(std::span<const std::string_view> fields,
                                                                        std::optional<std::string_view> format,
                                                                        std::string_view url,
                                                                        std::chrono::seconds limit) const;

    std::string_view name() const override { return name_; }
    BackendResult<CataloguePage> search(std::string_view query) const override;
    BackendResult<CataloguePage> video(std::string_view id) const override;
    BackendResult<CataloguePage> channel(std::string_view id) const override;
    BackendResult<CataloguePage> related(std::string_view id) const override;
    BackendResult<CataloguePage> trending() const override;
    BackendResult<PlaylistPage> playlist(std::string_view id) const override;
    BackendResult<PlaybackSource> resolve_stream(std::string_view video_id) const override;

private:
    YtDlpBackend(const ServiceHosts& hosts, CommandRunner runner, Today today, std::string version);

    BackendResult<bounded_command::Output> start(const std::vector<std::string>& args,
                                                 const bounded_command::Limits& limits) const;
    BackendResult<CataloguePage> videos_listing(const std::vector<std::string>& args, std::chrono::seconds limit,
                                                std::string_view category) const;
    YtDlpMapping mapping() const;

    std::string site_;
    std::string images_;
    CommandRunner runner_;
    Today today_;
    std::string version_;
    std::string name_;
};

// ---- reading yt-dlp's JSON; a missing key or a value of another type gives the default ----

std::string ytdlp_json_string(const mavo::json::Json& object, std::string_view key);
uint64_t ytdlp_json_u64(const mavo::json::Json& object, std::string_view key);
double ytdlp_json_f64(const mavo::json::Json& object, std::string_view key);
std::string ytdlp_first_string(const mavo::json::Json& object, std::initializer_list<std::string_view> keys);

// "%(id)j\t%(title)j..."
std::string ytdlp_print_template(std::span<const std::string_view> fields);

// The first printed line, split on TAB, each piece read as JSON under its field name.
std::map<std::string, mavo::json::Json> ytdlp_parse_print_line(std::string_view output,
                                                               std::span<const std::string_view> fields);

// "today", an age such as "3 days ago" within a year, else "Mar 5, 2024"; any other text as it is.
std::string ytdlp_published_text(std::string_view upload_date, int64_t today_days);

Video ytdlp_video_from_json(const mavo::json::Json& entry, std::string_view category, const YtDlpMapping& mapping);
std::vector<Video> ytdlp_videos_from_entries(const mavo::json::Json& answer, std::string_view category,
                                             const YtDlpMapping& mapping);
uint64_t ytdlp_thumbnail_score(const mavo::json::Json& thumbnail);
std::string ytdlp_best_avatar(const mavo::json::Json& thumbnails);
std::string ytdlp_best_banner(const mavo::json::Json& thumbnails);

Channel ytdlp_channel_from_json(const mavo::json::Json& answer);
PlaylistPage ytdlp_playlist_from_json(const mavo::json::Json& answer, std::string_view asked_id,
                                      const YtDlpMapping& mapping);
// Fails when the fields hold no playable web URL.
BackendResult<PlaybackSource> ytdlp_stream_from_fields(const std::map<std::string, mavo::json::Json>& fields,
                                                       std::string_view video_id);

}  // namespace reko
