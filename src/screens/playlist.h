#pragma once
// A playlist's page (header with "Play all", then its videos as rows) and the playlist card the
// search results show.

#include <optional>
#include <string_view>

#include "screens/frame.h"

namespace reko::screens {

Scrollable playlist(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                    const std::optional<ImageStore>& images, std::string_view playlist_id);

Flex playlist_card(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                   const std::optional<ImageStore>& images, const Playlist& playlist);

}  // namespace reko::screens
