#pragma once
// One interface in front of every catalogue source. The fetch worker mostly talks to a backend
// through `fetch`; playlists, comments, topic searches and playable streams are asked directly.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/records.h"
#include "platform/base/result.h"

namespace reko {

// A backend failure: one human-readable text, printed as it is.
class BackendError {
public:
    explicit BackendError(std::string message, bool timed_out = false)
        : message_(std::move(message)), timed_out_(timed_out) {}
    // The site answered and said in its own sentence why it shows nothing ("This channel was
    // removed because it violated our Community Guidelines."): the message is that sentence,
    // shown to the user as it is.
    static BackendError site_sentence(std::string sentence) {
        BackendError error(std::move(sentence));
        error.site_sentence_ = true;
        return error;
    }

    // The site answered, but what it answered holds no page of the kind asked for (a watch answer
    // without the video's own information): its other parts may still be read.
    static BackendError empty_answer(std::string message) {
        BackendError error(std::move(message));
        error.empty_answer_ = true;
        return error;
    }

    const std::string& message() const { return message_; }
    // The call ran out of time: asking again later may well work.
    bool timed_out() const { return timed_out_; }
    bool is_site_sentence() const { return site_sentence_; }
    // The site's answer was read: the failure is in what it says, not in reaching it.
    bool answered() const { return site_sentence_ || empty_answer_; }

    bool operator==(const BackendError&) const = default;

private:
    std::string message_;
    bool timed_out_ = false;
    bool site_sentence_ = false;
    bool empty_answer_ = false;
};

std::string debug_string(const BackendError& error);  // BackendError("text")
std::ostream& operator<<(std::ostream& out, const BackendError& error);

template <class T>
using BackendResult = mavo::Result<T, BackendError>;

namespace catalogue_query {
struct Search {
    std::string query;
    bool operator==(const Search&) const = default;
};
struct Video {
    std::string id;
    bool operator==(const Video&) const = default;
};
struct Channel {
    std::string id;
    bool operator==(const Channel&) const = default;
};
struct Related {
    std::string id;
    bool operator==(const Related&) const = default;
};
struct Trending {
    bool operator==(const Trending&) const = default;
};
struct SubscriptionFeed {
    std::vector<std::string> channel_ids;
    bool operator==(const SubscriptionFeed&) const = default;
};
}  // namespace catalogue_query

using CatalogueQuery =
    std::variant<catalogue_query::Search, catalogue_query::Video, catalogue_query::Channel, catalogue_query::Related,
                 catalogue_query::Trending, catalogue_query::SubscriptionFeed>;

// `Search("lofi")`, `SubscriptionFeed(["a", "b"])`, `Trending`: the form written into log notes.
std::string debug_string(const CatalogueQuery& query);

namespace catalogue_page {
struct Videos {
    std::vector<reko::Video> videos;
    bool operator==(const Videos&) const = default;
};
struct Video {
    reko::Video video;
    bool operator==(const Video&) const = default;
};
struct Channel {
    reko::Channel channel;
    std::vector<reko::Video> uploads;
    bool operator==(const Channel&) const = default;
};
}  // namespace catalogue_page

using CataloguePage = std::variant<catalogue_page::Videos, catalogue_page::Video, catalogue_page::Channel>;

std::string debug_string(const CataloguePage& page);

struct PlaylistPage {
    Playlist playlist;
    std::vector<Video> videos;  // in playlist order

    bool operator==(const PlaylistPage&) const = default;
};

struct PlaybackSource {
    std::string url;      // directly playable
    std::string format;   // extension and video codec, "mp4; avc1"
    std::string quality;  // label such as "720p"
    uint32_t width = 0;
    uint32_t height = 0;
    bool has_audio = false;
    uint8_t fps = 0;

    bool operator==(const PlaybackSource&) const = default;
};

// A catalogue source. The fetch worker may call one backend from two of its threads at once (a
// page the user opened beside the home listing), so an implementation guards whatever state it
// changes; operations never throw.
class Backend {
public:
    virtual ~Backend() = default;

    virtual std::string_view name() const = 0;
    virtual BackendResult<CataloguePage> search(std::string_view query) const = 0;
    virtual BackendResult<CataloguePage> video(std::string_view id) const = 0;
    virtual BackendResult<CataloguePage> channel(std::string_view id) const = 0;
    virtual BackendResult<CataloguePage> related(std::string_view id) const = 0;
    virtual BackendResult<CataloguePage> trending() const = 0;

    // Fails: most sources cannot list a playlist.
    virtual BackendResult<PlaylistPage> playlist(std::string_view id) const;
    // No comments.
    virtual BackendResult<std::vector<Comment>> comments(std::string_view video_id) const;
    // The topic as an ordinary search.
    virtual BackendResult<CataloguePage> popular_search(std::string_view topic) const;
    // Fails: most sources cannot hand out a playable URL.
    virtual BackendResult<PlaybackSource> resolve_stream(std::string_view video_id) const;
    // The uploads of every creator that has some, interleaved; failing creators are skipped.
    virtual BackendResult<CataloguePage> subscription_feed(std::span<const std::string> channel_ids) const;
    // Answers a query with the operation that serves it.
    virtual BackendResult<CataloguePage> fetch(CatalogueQuery query) const;

protected:
    Backend() = default;
    Backend(const Backend&) = default;
    Backend& operator=(const Backend&) = default;
};

namespace api {

// First of each list in turn, then the second of each, and so on; exhausted lists are skipped.
// Nothing is removed: duplicates stay for the caller to drop where it wants to.
std::vector<Video> interleave_round_robin(std::vector<std::vector<Video>> lists);

}  // namespace api

}  // namespace reko
