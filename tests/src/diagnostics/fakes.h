#pragma once
// Stand-ins for the diagnostic modes' sources: captured output streams, a scripted yt-dlp that
// answers by command line, and an in-process video-site backend with set answers.

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/site_backend.h"
#include "backend/ytdlp.h"
#include "diagnostics/mode_switches.h"
#include "diagnostics/probe_text.h"
#include "diagnostics/sources.h"

namespace reko::diagnostics::test {

// Two creator ids of the site's own length, for answers that name a creator.
inline const std::string k_alpha = "UCaaaaaaaaaaaaaaaaaaaaaa";
inline const std::string k_beta = "UCbbbbbbbbbbbbbbbbbbbbbb";

// Both streams of a mode written to memory.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    ModeOutput io() const { return {out_, err_}; }
    std::string out();
    std::string err();
    std::vector<std::string> out_lines();

private:
    char* out_buffer_ = nullptr;
    size_t out_size_ = 0;
    char* err_buffer_ = nullptr;
    size_t err_size_ = 0;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

// Answers yt-dlp command lines from set texts; a missing answer is a failed run with
// "ERROR: no answer" on standard error.
struct ScriptedYtDlp {
    bool installed = true;
    std::optional<std::string> search_json;        // any "ytsearch" listing
    std::map<std::string, std::string> videos;     // watch id -> printed line of the details fields
    std::map<std::string, std::string> streams;    // watch id -> printed line of the stream fields
    std::map<std::string, std::string> channels;   // channel id -> listing JSON
    std::map<std::string, std::string> playlists;  // playlist id -> listing JSON
    std::shared_ptr<std::vector<std::vector<std::string>>> calls =
        std::make_shared<std::vector<std::vector<std::string>>>();

    CommandRunner runner() const;
};

// A video-site backend with set answers; an operation without one fails with "<name> unset".
class FakeSite final : public SiteBackend {
public:
    std::string label = "sitekit fake";
    std::optional<BackendResult<CataloguePage>> search_answer, trending_answer, related_answer;
    std::map<std::string, BackendResult<CataloguePage>> video_answers, channel_answers, popular_answers;
    std::optional<BackendResult<SearchItems>> items_answer;

    std::string_view name() const override { return label; }
    BackendResult<CataloguePage> search(std::string_view) const override;
    BackendResult<CataloguePage> video(std::string_view id) const override;
    BackendResult<CataloguePage> channel(std::string_view id) const override;
    BackendResult<CataloguePage> related(std::string_view) const override;
    BackendResult<CataloguePage> trending() const override;
    BackendResult<CataloguePage> popular_search(std::string_view topic) const override;
    BackendResult<SearchItems> search_items(std::string_view) const override;
    BackendResult<PlaylistPage> fetch_playlist(std::string_view) const override;
};

// A factory handing out copies of `site`.
SiteBackendFactory factory_of(const FakeSite& site);

// Sources with every host on an unused loopback port and no Invidious instance.
DiagnosticSources offline_sources(const ScriptedYtDlp& ytdlp, SiteBackendFactory live = site_backend_unavailable());

// JSON texts as yt-dlp prints them.
std::string ytdlp_entry(const Video& video);
std::string ytdlp_listing(const std::vector<Video>& videos);
std::string ytdlp_channel_listing(const Channel& channel, const std::vector<Video>& uploads);
std::string ytdlp_playlist_listing(const Playlist& playlist, const std::vector<Video>& videos);
std::string ytdlp_details_line(const Video& video);
// The stream fields line of a web address: "mp4; avc1" and "720p".
std::string ytdlp_stream_line(const std::string& url);

Channel channel(std::string id, std::string name, std::string avatar_url = {}, uint64_t subscribers = 0,
                bool verified = false);
Video video(std::string id, std::string title, std::string channel_id, std::string channel_name, uint64_t views = 0);

}  // namespace reko::diagnostics::test
