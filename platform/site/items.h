#pragma once
// What the site's answers say, as plain values. Every field the site may leave out is optional
// or empty here; the program decides what a missing value means.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mavo_site {

struct Thumbnail {
    std::string url;  // as the site sends it; may start with "//"
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const Thumbnail&) const = default;
};

// The creator an item names.
struct Creator {
    std::string id;
    std::string name;
    std::vector<Thumbnail> avatars;

    bool operator==(const Creator&) const = default;
};

// What a video's count counts: views of a video, viewers of a live stream, or people waiting for
// a scheduled one.
enum class Audience { Views, Watching, Waiting };

// Video, creator and playlist ids as the site writes them: letters, digits, "-" and "_", at most
// this long. An item with any other id is no item we can ask about again.
inline constexpr size_t k_max_item_id_bytes = 64;
bool is_item_id(std::string_view id);

struct VideoItem {
    std::string id;
    std::string title;
    std::optional<Creator> creator;
    std::optional<uint64_t> views;
    Audience audience = Audience::Views;
    std::optional<std::string> published;  // "3 days ago"
    std::optional<uint32_t> duration_seconds;
    std::optional<std::string> description;  // the short snippet lists show
    bool live = false;                       // streaming now; a stream that has not started is not live
    std::vector<Thumbnail> thumbnails;

    bool operator==(const VideoItem&) const = default;
};

struct ChannelItem {
    std::string id;
    std::string name;
    std::optional<std::string> handle;  // "@name"
    std::string description;
    std::optional<uint64_t> subscribers;
    bool verified = false;
    std::vector<Thumbnail> avatars;

    bool operator==(const ChannelItem&) const = default;
};

struct PlaylistItem {
    std::string id;
    std::string title;
    std::optional<Creator> creator;
    std::vector<Thumbnail> thumbnails;
    std::optional<uint64_t> video_count;

    bool operator==(const PlaylistItem&) const = default;
};

using Item = std::variant<VideoItem, ChannelItem, PlaylistItem>;

struct VideoDetails {
    std::string id;
    std::string title;
    std::optional<Creator> creator;
    std::optional<uint64_t> views;
    Audience audience = Audience::Views;
    std::optional<std::string> published;  // the date line under the player
    std::string description;
    std::optional<uint64_t> likes;  // absent when the creator hides them
    bool live = false;
    std::vector<VideoItem> related;
    // Asks for the first page of top comments; absent when the video offers none.
    std::optional<std::string> comments_token;
    // What the site says in the comments' place ("Comments are turned off."), when it says so.
    std::optional<std::string> comments_message;
    // The site's own sentence when it answers with an error alert and no video ("Video
    // unavailable"): the page could not be read, and this is why.
    std::optional<std::string> refusal;

    bool operator==(const VideoDetails&) const = default;
};

struct CommentItem {
    std::optional<std::string> author;
    std::string text;
    std::optional<uint64_t> likes;
    std::string published;
    bool pinned = false;
    bool hearted = false;
    uint64_t replies = 0;

    bool operator==(const CommentItem&) const = default;
};

struct ChannelPage {
    std::string id;
    std::string name;
    std::optional<std::string> handle;
    std::string description;
    std::optional<uint64_t> subscribers;
    bool verified = false;
    std::vector<Thumbnail> avatars;
    std::vector<VideoItem> videos;
    // Set when the site shows the page only to signed-in viewers: its own words ("Sign in to view
    // this channel"). The creator's name and avatar may still be given.
    std::optional<std::string> gate;
    // The site's own sentence when it answers with an error alert and nothing to list ("This
    // channel was removed because it violated our Community Guidelines.").
    std::optional<std::string> refusal;

    bool operator==(const ChannelPage&) const = default;
};

struct PlaylistPage {
    PlaylistItem playlist;
    std::vector<VideoItem> videos;
    // The site's own sentence when it answers with an error alert and nothing to list ("The
    // playlist does not exist.").
    std::optional<std::string> refusal;

    bool operator==(const PlaylistPage&) const = default;
};

}  // namespace mavo_site
