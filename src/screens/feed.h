#pragma once
// The five list pages of the navigation rail (Home, Trending, Subscriptions, Queue, History)
// and the video presentations they share: the card, its loading skeleton, the card grid, the
// compact row and the queue button.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screens/frame.h"
#include "widgets/thumbnail.h"

namespace reko::screens {

inline constexpr float k_card_thumbnail_height = 169;
inline constexpr float k_row_thumbnail_height = 90;
// The watched share the card of the most recently watched video shows.
inline constexpr float k_last_watched_progress = 0.35f;
inline constexpr size_t k_home_skeletons = 12;

Scrollable home(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                const std::optional<ImageStore>& images);
Scrollable trending(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                    const std::optional<ImageStore>& images);
Scrollable subscriptions(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                         const std::optional<ImageStore>& images);
Scrollable history(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                   const std::optional<ImageStore>& images);
Scrollable queue(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                 const std::optional<ImageStore>& images, float content_width);

Flex video_card(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                const std::optional<ImageStore>& images, const Video& video);
std::vector<Flex> video_cards(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                              const std::optional<ImageStore>& images, std::span<const Video> videos);
std::vector<Flex> video_cards(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                              const std::optional<ImageStore>& images, std::span<const Video* const> videos);

Flex card_grid(const Theme& theme, std::vector<Flex> cards, std::string id);
Flex video_grid(const Theme& theme, std::vector<Flex> cards);
Flex loading_grid(const Theme& theme, size_t count);
Flex skeleton_card(const Theme& theme);
Flex skeleton_block(const Theme& theme, FlexSize width, float height, float radius);

Flex video_row(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
               const std::optional<ImageStore>& images, const Video& video);
Flex queue_button(const Catalogue& catalogue, const Theme& theme, std::string_view video_id);

// "1.2K views • 3 days ago"; a part is left out when the count is 0 or the text blank.
std::string meta_line(uint64_t views, std::string_view published);

// The title a card or row shows: the community title when both DeArrow switches are on.
const std::string& shown_title(const Catalogue& catalogue, const Video& video);

}  // namespace reko::screens
