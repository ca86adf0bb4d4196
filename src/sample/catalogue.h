#pragma once
// The built-in offline catalogue: six creators and twelve videos with segments, comments, a few
// subscriptions, a short history and some dislike counts, so the whole interface works offline.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/records.h"

namespace reko::sample {

struct VideoFacts {
    std::string id;
    std::string title;
    std::optional<std::string> dearrow_title;
    uint64_t views = 0;
    std::string published;
    uint32_t duration = 0;
    std::string category;
    std::string description;
    uint64_t likes = 0;
    std::vector<Segment> sponsor;
    std::vector<Comment> comments;
};

// A fresh copy on every call.
Catalogue catalogue();

// The creator's id doubles as its placeholder seed; no images.
Channel channel(std::string id, std::string name, std::string handle, uint64_t subscribers, bool verified,
                std::string description);

// Creator fields come from `creator`; a community title marks the thumbnail as a community one.
Video video(const Channel& creator, VideoFacts facts);

// Not pinned, not hearted, no replies.
Comment comment(std::string author, std::string initials, std::string text, uint64_t likes, std::string time_ago);

}  // namespace reko::sample
