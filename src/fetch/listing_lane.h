#pragma once
// The fetch worker's lane for creator and playlist listings and for the facts of rows on screen:
// a listing may take its backend's whole time limit (up to 90 s for a yt-dlp creator listing),
// so it never runs on the thread that answers what the user asks for now (a stream, a video's
// details, a search). Waiting requests are taken in the order of request_order.h.
//
// A listing asked for by a page the user has since left is waited for by nobody: once the lane
// hears of a later page, a waiting one is let go, and the one in hand is abandoned. The backend
// call cannot be stopped, so the abandoned listing runs out on its thread (its answer still goes
// in: it is true all the same), but it no longer counts as unfinished and the lane goes on at once
// on a fresh thread. At most `k_abandoned_listings` abandoned listings run at once; past that,
// the lane goes on when the first of them ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fetch/request_order.h"

namespace reko {

inline constexpr size_t k_abandoned_listings = 2;

class ListingLane {
public:
    using Handle = std::function<void(const FetchRequest&)>;

    // Starts the lane's first thread under `name`, keeping up to `capacity` requests waiting (the
    // oldest goes when a new one finds it full). Without a thread, each request is handled on the
    // offering thread.
    static ListingLane start(std::string name, size_t capacity, Handle handle);

    ListingLane(ListingLane&&) noexcept = default;
    ListingLane& operator=(ListingLane&&) noexcept;
    ListingLane(const ListingLane&) = delete;
    ListingLane& operator=(const ListingLane&) = delete;
    ~ListingLane();

    // Never waits.
    void offer(WaitingRequest request);
    // A request for `page` has come in (to any lane): listings of earlier pages are let go.
    void heard_of_page(uint64_t page);

    // Takes no more requests; the threads end once those waiting are done. Never waits.
    void close();

private:
    struct Shared;
    explicit ListingLane(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    static bool spawn(const std::shared_ptr<Shared>& shared, uint64_t serving);
    static void serve(const std::shared_ptr<Shared>& shared, uint64_t serving);

    std::shared_ptr<Shared> shared_;
};

}  // namespace reko
