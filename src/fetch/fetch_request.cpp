/*
 * Builds FetchRequests with one named constructor per kind, each through make, with the id or
 * query as text and page left at 0. Only community_data also fills the community switches, taken
 * from the settings at the time of the call.
 */
#include "fetch/fetch_request.h"

namespace reko {
namespace {

FetchRequest make(FetchKind kind, std::string text) {
    FetchRequest r;
    r.kind = kind;
    r.text = std::move(text);
    return r;
}

}  // namespace

CommunitySwitches CommunitySwitches::from(const Settings& settings) {
    CommunitySwitches s;
    s.segments = settings.sponsorblock;
    // Branding only feeds the community title and thumbnail; with both of those off there is
    // nothing to ask DeArrow for.
    s.branding = settings.dearrow && (settings.dearrow_titles || settings.dearrow_thumbnails);
    s.dislikes = settings.return_dislike;
    return s;
}

FetchRequest FetchRequest::community_data(std::string video_id, const Settings& settings) {
    // The switches are copied now, so a later settings change does not alter which services this
    // request may ask.
    FetchRequest r = make(FetchKind::CommunityData, std::move(video_id));
    r.community = CommunitySwitches::from(settings);
    return r;
}

FetchRequest FetchRequest::search(std::string query) { return make(FetchKind::Search, std::move(query)); }
// Trending carries no text, so its text stays empty.
FetchRequest FetchRequest::trending() { return make(FetchKind::Trending, {}); }
FetchRequest FetchRequest::video(std::string id) { return make(FetchKind::Video, std::move(id)); }
FetchRequest FetchRequest::video_facts(std::string id) { return make(FetchKind::VideoFacts, std::move(id)); }
FetchRequest FetchRequest::channel(std::string id) { return make(FetchKind::Channel, std::move(id)); }
FetchRequest FetchRequest::playlist(std::string id) { return make(FetchKind::Playlist, std::move(id)); }
FetchRequest FetchRequest::stream(std::string video_id) { return make(FetchKind::Stream, std::move(video_id)); }

// Only creator and playlist listings count; every other kind is false.
bool is_listing(FetchKind kind) { return kind == FetchKind::Channel || kind == FetchKind::Playlist; }

}  // namespace reko
