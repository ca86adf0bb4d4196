/*
 * Implements the diagnostic test fakes. CapturedOutput keeps two memory streams and reads their
 * text back after a flush. ScriptedYtDlp::runner turns a copy of the script into a command runner
 * that sends each yt-dlp command line to a set answer and records every call. FakeSite answers
 * backend calls from optional or keyed results and fails with "<name> unset" otherwise.
 * offline_sources wires the runner and a backend factory into DiagnosticSources whose hosts lead
 * nowhere, and the ytdlp_* helpers build the JSON and tab-separated texts those answers carry.
 */
#include "fakes.h"

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "platform/base/json.h"

namespace reko::diagnostics::test {

using mavo::json::Json;

// Both streams open at construction and own their growing buffers; a buffer pointer and size are
// only current after a flush or close.
CapturedOutput::CapturedOutput()
    : out_(open_memstream(&out_buffer_, &out_size_)), err_(open_memstream(&err_buffer_, &err_size_)) {}

// The streams are closed before their buffers are freed, because the memstream buffers may only be
// released once the stream no longer writes to them.
CapturedOutput::~CapturedOutput() {
    std::fclose(out_);
    std::fclose(err_);
    std::free(out_buffer_);
    std::free(err_buffer_);
}

// The flush brings out_buffer_ and out_size_ up to date with everything written so far. The stream
// stays open, so later writes add to the text and a later call sees them too.
std::string CapturedOutput::out() {
    std::fflush(out_);
    return std::string(out_buffer_, out_size_);
}

std::string CapturedOutput::err() {
    std::fflush(err_);
    return std::string(err_buffer_, err_size_);
}

// The text is split on '\n'. A final newline adds no empty last line, while an unterminated last
// piece still counts as a line.
std::vector<std::string> CapturedOutput::out_lines() {
    std::vector<std::string> lines;
    std::istringstream in(out());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

namespace {

// A finished process result; the exit code defaults to 0, which is success.
bounded_command::Output answer(std::string stdout_text, int status = 0, std::string stderr_text = {}) {
    bounded_command::Output output;
    output.exit_code = status;
    output.stdout_bytes = std::move(stdout_text);
    output.stderr_bytes = std::move(stderr_text);
    return output;
}

// The whole argument must equal `wanted`; a longer argument that merely contains it does not
// match.
bool has(const std::vector<std::string>& args, std::string_view wanted) {
    return std::find(args.begin(), args.end(), wanted) != args.end();
}

// The value of `key` in the query or the last path piece before "/videos" of a page address.
std::string url_key(const std::string& url, std::string_view key) {
    // The value runs from just after "key=" to the next '&' or the end of the address. For
    // "…/watch?v=abc&t=1" with key "v" it is "abc"; without '&', find returns npos and substr
    // clamps to the end.
    const auto at = url.find(std::string(key) + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 1;
    return url.substr(start, url.find('&', start) - start);
}

std::string channel_of(const std::string& url) {
    const auto at = url.find("/channel/");
    if (at == std::string::npos) return {};
    // 9 is the length of "/channel/". "…/channel/UCx/videos" gives "UCx", and an address ending
    // after the id gives the rest of it.
    const auto start = at + 9;
    return url.substr(start, url.find('/', start) - start);
}

BackendResult<CataloguePage> unset(std::string_view what) {
    return mavo::err(BackendError(fmt::format("{} unset", what)));
}

// A key with no set answer fails the same way as an unset optional answer, naming the operation.
template <class Map>
BackendResult<CataloguePage> from(const Map& answers, std::string_view key, std::string_view what) {
    auto it = answers.find(std::string(key));
    return it == answers.end() ? unset(what) : it->second;
}

Json entry_json(const Video& v) {
    Json entry = {{"id", v.id},
                  {"title", v.title},
                  {"channel_id", v.channel_id},
                  {"channel", v.channel_name},
                  {"view_count", v.views},
                  {"like_count", v.likes},
                  {"description", v.description}};
    // Thumbnails are only listed when the video has an address, always as one 480x360 entry.
    if (!v.thumbnail_url.empty())
        entry["thumbnails"] = Json::array({{{"url", v.thumbnail_url}, {"width", 480}, {"height", 360}}});
    return entry;
}

}  // namespace

CommandRunner ScriptedYtDlp::runner() const {
    // The runner captures a copy, so later changes to this script's maps don't reach a runner
    // already handed out. `calls` is a shared_ptr, so calls recorded through the copy remain
    // visible from the original.
    ScriptedYtDlp script = *this;
    return [script](std::string_view, const std::vector<std::string>& args,
                    const bounded_command::Limits&) -> mavo::Result<bounded_command::Output> {
        // Every call is recorded first, including calls made when yt-dlp is not installed.
        script.calls->push_back(args);
        // A missing yt-dlp is a failure to run at all, not a process that exited with an error.
        if (!script.installed) return mavo::err(std::string("No such file or directory"));
        if (has(args, "--version")) return answer("2024.08.06\n");
        // The address being asked about is taken to be the last argument.
        const std::string& url = args.back();
        const auto lookup = [&](const std::map<std::string, std::string>& answers, const std::string& key) {
            auto it = answers.find(key);
            return it == answers.end() ? answer("", 1, "ERROR: no answer\n") : answer(it->second);
        };
        // The checks run in this order, so a command line carrying both "-f" and "--print" is
        // answered from `streams`, and any address not matched earlier is treated as a channel
        // page.
        if (url.starts_with("ytsearch"))
            return script.search_json ? answer(*script.search_json) : answer("", 1, "ERROR: no answer\n");
        if (has(args, "-f")) return lookup(script.streams, url_key(url, "v"));
        if (has(args, "--print")) return lookup(script.videos, url_key(url, "v"));
        if (url.find("/playlist") != std::string::npos) return lookup(script.playlists, url_key(url, "list"));
        return lookup(script.channels, channel_of(url));
    };
}

// The query is ignored; every search gets the same set answer.
BackendResult<CataloguePage> FakeSite::search(std::string_view) const {
    return search_answer ? *search_answer : unset("search");
}
BackendResult<CataloguePage> FakeSite::video(std::string_view id) const { return from(video_answers, id, "video"); }
BackendResult<CataloguePage> FakeSite::channel(std::string_view id) const {
    return from(channel_answers, id, "channel");
}
BackendResult<CataloguePage> FakeSite::related(std::string_view) const {
    return related_answer ? *related_answer : unset("related");
}
BackendResult<CataloguePage> FakeSite::trending() const {
    return trending_answer ? *trending_answer : unset("trending");
}
BackendResult<CataloguePage> FakeSite::popular_search(std::string_view topic) const {
    return from(popular_answers, topic, "popular");
}
BackendResult<SearchItems> FakeSite::search_items(std::string_view) const {
    return items_answer ? *items_answer : BackendResult<SearchItems>(mavo::err(BackendError("search_items unset")));
}
BackendResult<PlaylistPage> FakeSite::fetch_playlist(std::string_view) const {
    return mavo::err(BackendError("fetch_playlist unset"));
}

// The lambda holds its own copy of `site`, and each call hands out a fresh FakeSite made from that
// copy.
SiteBackendFactory factory_of(const FakeSite& site) {
    return [site]() -> BackendResult<std::unique_ptr<SiteBackend>> {
        return std::unique_ptr<SiteBackend>(std::make_unique<FakeSite>(site));
    };
}

DiagnosticSources offline_sources(const ScriptedYtDlp& ytdlp, SiteBackendFactory live) {
    DiagnosticSources sources;
    // Port 9 on loopback leads nowhere in these tests, so any request to those hosts fails
    // quickly. The Invidious list is left unset.
    const std::string nowhere = "http://127.0.0.1:9";
    sources.hosts.site = "https://site.test";
    sources.hosts.images = nowhere;
    sources.hosts.sponsorblock = nowhere;
    sources.hosts.dearrow = nowhere;
    sources.hosts.dearrow_thumbnails = nowhere;
    sources.hosts.dislikes = nowhere;
    sources.hosts.demo_clip = nowhere + "/clip.webm";
    // The runner is made from the script as it stands now; later map changes to `ytdlp` are not
    // seen by these sources.
    sources.ytdlp_runner = ytdlp.runner();
    sources.live_backend = std::move(live);
    return sources;
}

std::string ytdlp_entry(const Video& video) { return entry_json(video).dump(); }

std::string ytdlp_listing(const std::vector<Video>& videos) {
    Json entries = Json::array();
    for (const Video& v : videos) entries.push_back(entry_json(v));
    return Json{{"entries", entries}}.dump();
}

std::string ytdlp_channel_listing(const Channel& channel, const std::vector<Video>& uploads) {
    // The plain listing is reparsed and the channel's own fields and avatar or banner thumbnails
    // are added on top. The thumbnails array is written even when it is empty.
    Json answer = Json::parse(ytdlp_listing(uploads));
    answer["channel_id"] = channel.id;
    answer["channel"] = channel.name;
    answer["channel_follower_count"] = channel.subscribers;
    Json thumbnails = Json::array();
    if (!channel.avatar_url.empty()) thumbnails.push_back({{"id", "avatar_uncropped"}, {"url", channel.avatar_url}});
    if (!channel.banner_url.empty()) thumbnails.push_back({{"id", "banner_uncropped"}, {"url", channel.banner_url}});
    answer["thumbnails"] = thumbnails;
    return answer.dump();
}

std::string ytdlp_playlist_listing(const Playlist& playlist, const std::vector<Video>& videos) {
    Json answer = Json::parse(ytdlp_listing(videos));
    answer["id"] = playlist.id;
    answer["title"] = playlist.title;
    answer["channel_id"] = playlist.channel_id;
    answer["channel"] = playlist.channel_name;
    return answer.dump();
}

// Text fields are JSON-quoted so tabs or quotes in them stay inside one field. uploader_id and
// upload_date are null, duration is fixed at 60 and is_live is false.
std::string ytdlp_details_line(const Video& v) {
    // id, title, channel, channel_id, uploader_id, view_count, like_count, duration, upload_date,
    // description, is_live
    return fmt::format("{}\t{}\t{}\t{}\tnull\t{}\t{}\t60\tnull\t{}\tfalse\n", Json(v.id).dump(), Json(v.title).dump(),
                       Json(v.channel_name).dump(), Json(v.channel_id).dump(), v.views, v.likes,
                       Json(v.description).dump());
}

// Only the address varies; size, frame rate, format label and codecs are fixed at 1280x720, 30,
// mp4, avc1 and mp4a.40.2.
std::string ytdlp_stream_line(const std::string& url) {
    return fmt::format("{}\t1280\t720\t30\t\"720p\"\t\"1280x720\"\t\"mp4\"\t\"avc1\"\t\"mp4a.40.2\"\n",
                       Json(url).dump());
}

Video video(std::string id, std::string title, std::string channel_id, std::string channel_name, uint64_t views) {
    Video v;
    v.id = std::move(id);
    v.title = std::move(title);
    v.channel_id = std::move(channel_id);
    v.channel_name = std::move(channel_name);
    v.views = views;
    return v;
}

Channel channel(std::string id, std::string name, std::string avatar_url, uint64_t subscribers, bool verified) {
    Channel c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.avatar_url = std::move(avatar_url);
    c.subscribers = subscribers;
    c.verified = verified;
    return c;
}

}  // namespace reko::diagnostics::test
