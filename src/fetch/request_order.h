#pragma once
// Which of the fetch worker's threads handles a request, and in which order the catalogue
// thread and the listing lane take the requests waiting for them: what the user asked for last
// goes first, and a request that a newer one has made pointless is let go unhandled.

#include <cstdint>
#include <deque>
#include <optional>

#include "fetch/fetch_request.h"
#include "fetch/fetch_worker.h"

namespace reko {

enum class FetchLane : uint8_t {
    Catalogue,  // what the user asked for now: a stream, a video's details, a search
    Listing,    // creator and playlist listings, and the facts of rows on screen (listing_lane.h)
    HomeFeed,   // the home listing, asked once at start, which may take its whole time limit
    Community,  // SponsorBlock, DeArrow and the dislike service, each on a thread of its own
};

FetchLane lane_of(FetchKind kind);

struct WaitingRequest {
    FetchRequest request;
    RequestTicket ticket;
};

// Takes the next request to handle out of `waiting` (oldest first), after letting go of every
// superseded one: a search when a newer search waits (one search replaces another), a stream
// when a newer stream waits (only the video on screen is played). The order: the watch page's
// stream, then its details, then searches, playlists, creator pages and the facts of rows; the
// newest first within each. Nothing when nothing is left.
std::optional<WaitingRequest> take_next(std::deque<WaitingRequest>& waiting);

}  // namespace reko
