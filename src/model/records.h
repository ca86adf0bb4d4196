#pragma once
// The catalogue's vocabulary: what every backend answers in, what the model keeps and what
// every screen draws from. Plain values, copied freely, never shared across threads.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/settings.h"

namespace reko {

struct Segment {
    SponsorCategory category = SponsorCategory::Sponsor;
    double start = 0;  // seconds from the beginning of the video
    double end = 0;
    int64_t votes = 0;

    bool operator==(const Segment&) const = default;
};

// A community title and thumbnail for a video, as DeArrow offers them.
struct DeArrowBranding {
    std::optional<std::string> title;
    std::optional<std::string> thumbnail;  // a URL on the DeArrow thumbnail service

    bool operator==(const DeArrowBranding&) const = default;
};

struct Comment {
    std::string author;
    std::string initials;
    std::string text;
    uint64_t likes = 0;
    std::string time_ago;
    bool pinned = false;
    bool hearted = false;
    uint32_t replies = 0;

    bool operator==(const Comment&) const = default;
};

// What a video's view count counts: views, viewers of a stream that is live now, or people
// waiting for a scheduled one to start.
enum class Audience : uint8_t { Views, Watching, Waiting };

struct Video {
    std::string id;
    std::string title;
    std::optional<std::string> dearrow_title;
    std::string channel_id;
    std::string channel_name;
    std::string channel_seed;
    std::string channel_avatar_url;
    uint64_t views = 0;
    std::string published;
    uint32_t duration = 0;  // whole seconds
    std::string description;
    uint64_t likes = 0;  // as the site reports them, without the user's own like
    std::string seed;
    std::string thumbnail_url;
    std::string category;
    bool dearrow_thumb = false;
    std::vector<Segment> sponsor;
    std::vector<Comment> comments;
    bool live = false;
    Audience audience = Audience::Views;

    // The community title when asked for and known (even an empty one), else the site's.
    const std::string& display_title(bool use_community_title) const;

    bool operator==(const Video&) const = default;
};

struct Channel {
    std::string id;
    std::string name;
    std::string handle;
    uint64_t subscribers = 0;
    bool verified = false;
    std::string description;
    std::string seed;
    std::string avatar_url;
    std::string banner_url;

    bool operator==(const Channel&) const = default;
};

// Whether the creator goes by a handle of its own ("@name"). A creator the site names no handle
// for carries its id in the handle's place, or nothing.
bool has_handle(const Channel& channel);

struct Playlist {
    std::string id;
    std::string title;
    std::string channel_id;
    std::string channel_name;
    std::string thumbnail_url;
    std::string seed;
    std::vector<std::string> video_ids;
    uint64_t video_count = 0;

    bool operator==(const Playlist&) const = default;
};

// Field-by-field renderings for log notes: `Segment { category: Intro, start: 0.0, ... }`.
std::string debug_string(const Segment& segment);
std::string debug_string(const Comment& comment);
std::string debug_string(const Video& video);
std::string debug_string(const Channel& channel);

// So that test failures print the records readably.
std::ostream& operator<<(std::ostream& out, const Segment& segment);
std::ostream& operator<<(std::ostream& out, const Comment& comment);
std::ostream& operator<<(std::ostream& out, const Video& video);
std::ostream& operator<<(std::ostream& out, const Channel& channel);

}  // namespace reko
