#pragma once
// What the fetch worker tells the UI thread; the model's note rules apply them between frames.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "model/records.h"

namespace reko {
namespace worker_note {

struct Segments {
    std::string video_id;
    std::vector<Segment> segments;
    bool operator==(const Segments&) const = default;
};
struct Branding {
    std::string video_id;
    DeArrowBranding branding;
    bool operator==(const Branding&) const = default;
};
struct Dislikes {
    std::string video_id;
    uint64_t count = 0;
    bool operator==(const Dislikes&) const = default;
};
struct SearchResults {
    std::string query;
    std::vector<Video> videos;
    std::vector<Channel> channels;
    std::vector<Playlist> playlists;
    // What failed, when no source could answer the query: the lists are empty for that reason,
    // not because nothing matched.
    std::string failure = {};
    bool operator==(const SearchResults&) const = default;
};
struct PlaylistPage {
    std::vector<Video> videos;
    Playlist playlist;
    bool operator==(const PlaylistPage&) const = default;
};
struct Feed {
    std::vector<Video> videos;
    bool operator==(const Feed&) const = default;
};
struct VideoDetails {
    std::vector<Video> related;
    Video video;
    bool operator==(const VideoDetails&) const = default;
};
// The related videos of a video whose own page could not be read: the site's answer listed them
// all the same.
struct RelatedVideos {
    std::string video_id;
    std::vector<Video> videos;
    bool operator==(const RelatedVideos&) const = default;
};
struct Comments {
    std::string video_id;
    std::vector<Comment> comments;
    bool operator==(const Comments&) const = default;
};
struct ChannelPage {
    std::vector<Video> uploads;
    Channel channel;
    bool operator==(const ChannelPage&) const = default;
};
struct Status {
    std::string label;
    bool live = false;
    // What failed, when the worker could get no live data at all.
    std::string failure = {};
    bool operator==(const Status&) const = default;
};
struct Stream {
    std::string video_id;
    std::string url;
    std::string label;  // the quality label
    bool has_audio = false;
    bool operator==(const Stream&) const = default;
};
// No playable stream could be found for the video.
struct StreamUnavailable {
    std::string video_id;
    bool operator==(const StreamUnavailable&) const = default;
};
// The page of a playlist, a creator or a video, or a video's comments, could not be read: the
// page says why instead of waiting for it, or showing what it knew as if it had been read.
enum class PageKind { Playlist, Channel, Video, Comments };
struct PageUnavailable {
    PageKind kind = PageKind::Playlist;
    std::string id;
    std::string reason;
    // The reason is the site's own sentence ("The playlist does not exist."), shown as it is.
    bool site_sentence = false;
    bool operator==(const PageUnavailable&) const = default;
};
// A part of the installation that must sit beside the program is not there, so what needs it
// cannot run. Sent once, when the worker starts.
struct MissingPart {
    std::string part;       // the file's name, "reko-keeper"
    std::string needed_by;  // what cannot run without it, "yt-dlp"
    bool operator==(const MissingPart&) const = default;
};
struct Log {
    std::string text;
    bool operator==(const Log&) const = default;
};

}  // namespace worker_note

using WorkerNote =
    std::variant<worker_note::Segments, worker_note::Branding, worker_note::Dislikes, worker_note::SearchResults,
                 worker_note::PlaylistPage, worker_note::Feed, worker_note::VideoDetails, worker_note::RelatedVideos,
                 worker_note::Comments, worker_note::ChannelPage, worker_note::Status, worker_note::Stream,
                 worker_note::StreamUnavailable, worker_note::PageUnavailable, worker_note::MissingPart,
                 worker_note::Log>;

}  // namespace reko
