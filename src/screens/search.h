#pragma once
// The search results page: the result-type chips, a summary and the results (creators, then
// playlists, then videos), or the notice that stands in for them.

#include <optional>
#include <string>
#include <string_view>

#include "screens/frame.h"

namespace reko::screens {

inline constexpr size_t k_search_skeletons = 8;
// The width of the one card shown when the search found a single video.
inline constexpr float k_sparse_card_width = 440;

Scrollable search(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                  const std::optional<ImageStore>& images, std::string_view query);

// The row of one creator among the results.
Flex creator_card(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                  const std::optional<ImageStore>& images, const Channel& channel);

// The line under a creator's name in the results: "@handle • 1.2M subscribers", the handle
// alone, or the subscribers alone when the handle is missing or only repeats the id.
std::string creator_card_subtitle(const Channel& channel);

}  // namespace reko::screens
