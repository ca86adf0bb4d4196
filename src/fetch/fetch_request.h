#pragma once
// What the UI asks of the fetch worker.

#include <cstdint>
#include <string>

#include "model/settings.h"

namespace reko {

enum class FetchKind : uint8_t {
    CommunityData = 0,  // segments, branding and dislike count for one video
    Search = 1,
    Trending = 2,  // the home feed
    Video = 3,     // watch-page details, related videos and comments
    Channel = 4,
    Playlist = 5,
    Stream = 6,      // a playable stream
    VideoFacts = 7,  // a video's own details alone, for a page that lists it without knowing it
};

// Which community services may learn the id of a video the user watches: only those switched
// on when the request was made. The default asks none.
struct CommunitySwitches {
    bool segments = false;
    bool branding = false;
    bool dislikes = false;

    static CommunitySwitches from(const Settings& settings);

    bool operator==(const CommunitySwitches&) const = default;
};

struct FetchRequest {
    FetchKind kind = FetchKind::Trending;
    std::string text;             // the id or query; empty for Trending
    CommunitySwitches community;  // read for CommunityData only
    // Which page the window showed when it asked, counted up by the link each time the user opens
    // another one: a listing asked for by a page the user has left is waited for by nobody.
    uint64_t page = 0;

    static FetchRequest community_data(std::string video_id, const Settings& settings);
    static FetchRequest search(std::string query);
    static FetchRequest trending();
    static FetchRequest video(std::string id);
    static FetchRequest video_facts(std::string id);
    static FetchRequest channel(std::string id);
    static FetchRequest playlist(std::string id);
    static FetchRequest stream(std::string video_id);

    // What is asked, whichever page asked it.
    bool operator==(const FetchRequest& other) const {
        return kind == other.kind && text == other.text && community == other.community;
    }
};

// A creator's or a playlist's listing: it may take a backend's whole time limit.
bool is_listing(FetchKind kind);

}  // namespace reko
