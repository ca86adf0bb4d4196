#pragma once
// A creator's page: banner, header with the subscribe button, and the creator's uploads.

#include <optional>
#include <string>
#include <string_view>

#include "screens/frame.h"

namespace reko::screens {

inline constexpr float k_banner_height = 160;

Scrollable channel(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                   const std::optional<ImageStore>& images, std::string_view channel_id);

// "@handle  •  1.2M subscribers", or the handle alone when there are no subscribers to show.
std::string creator_header_subtitle(const Channel& channel);

// The creator's name followed by the verified mark when the site vouches for the creator.
Flex creator_name_row(const Theme& theme, const Channel& channel, float name_size, float mark_size, float gap);

}  // namespace reko::screens
