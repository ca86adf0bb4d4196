#include "fetch/request_order.h"

#include <algorithm>
#include <array>

namespace reko {
namespace {

// Lower goes first.
int rank(FetchKind kind) {
    switch (kind) {
        case FetchKind::Stream:
            return 0;
        case FetchKind::Video:
            return 1;
        case FetchKind::Search:
            return 2;
        case FetchKind::Playlist:
            return 3;
        case FetchKind::Channel:
            return 4;
        case FetchKind::Trending:
            return 5;
        // Filling in a list row waits for everything someone is looking at.
        case FetchKind::VideoFacts:
            return 6;
        case FetchKind::CommunityData:
            return 7;
    }
    return 8;
}

bool replaced_by_newer(FetchKind kind) { return kind == FetchKind::Search || kind == FetchKind::Stream; }

}  // namespace

FetchLane lane_of(FetchKind kind) {
    switch (kind) {
        case FetchKind::Trending:
            return FetchLane::HomeFeed;
        case FetchKind::CommunityData:
            return FetchLane::Community;
        case FetchKind::Channel:
        case FetchKind::Playlist:
        case FetchKind::VideoFacts:
            return FetchLane::Listing;
        default:
            return FetchLane::Catalogue;
    }
}

std::optional<WaitingRequest> take_next(std::deque<WaitingRequest>& waiting) {
    // Walking from the newest, the first of each replaceable kind stays and the older ones go.
    std::array<bool, 8> seen{};
    for (auto it = waiting.end(); it != waiting.begin();) {
        --it;
        const FetchKind kind = it->request.kind;
        bool& newer_seen = seen[static_cast<size_t>(kind)];
        if (replaced_by_newer(kind) && newer_seen) {
            it = waiting.erase(it);
            continue;
        }
        newer_seen = true;
    }
    if (waiting.empty()) return std::nullopt;
    // min_element keeps the first of equals, so walking newest first makes the newest win a tie.
    auto chosen = std::min_element(
        waiting.rbegin(), waiting.rend(),
        [](const WaitingRequest& a, const WaitingRequest& b) { return rank(a.request.kind) < rank(b.request.kind); });
    WaitingRequest taken = std::move(*chosen);
    waiting.erase(std::next(chosen).base());
    return taken;
}

}  // namespace reko
