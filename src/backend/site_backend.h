#pragma once
// What the fetch worker needs of the video-site backend beyond the common interface: the
// combined search (videos, creators and playlists) and the playlist fetch. The worker holds it
// in two roles, as its main backend when yt-dlp is missing and as the enrichment backend.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "backend/backend.h"

namespace reko {

// How the video-site client is named in the live label and in the worker's log notes.
inline constexpr std::string_view k_site_client_short_name = "sitekit";

struct SearchItems {
    std::vector<Video> videos;
    std::vector<Channel> channels;
    std::vector<Playlist> playlists;

    bool operator==(const SearchItems&) const = default;
};

class SiteBackend : public Backend {
public:
    virtual BackendResult<SearchItems> search_items(std::string_view query) const = 0;
    virtual BackendResult<PlaylistPage> fetch_playlist(std::string_view playlist_id) const = 0;
};

// Builds a metadata-only video-site backend; called at most once per role.
using SiteBackendFactory = std::function<BackendResult<std::unique_ptr<SiteBackend>>()>;

// The factory of a build without a video-site client: every attempt fails.
SiteBackendFactory site_backend_unavailable();

}  // namespace reko
