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

#include <functional>

#include "platform/ui/widget/windowed_list.h"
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

using WindowedList = mavo_ui::widget::windowed_list::WindowedList;

// Lists that grow with the user's data are built only as far as they are scrolled into view:
// the builder is asked for the item at an index when its line comes into view, and must answer
// for every index below the count for as long as the page is shown.
using ItemBuilder = std::function<Flex(size_t index)>;
// Everything the item at an index shows, as text: when the page is built anew, an item whose key
// is unchanged keeps the widgets it had.
using ItemKey = std::function<std::string(size_t index)>;
// Rows one below the other, as a column with this gap shows them.
WindowedList windowed_rows(size_t count, float gap, ItemBuilder row, ItemKey key = {});
// Cards in equal columns, as card_grid lays them out.
WindowedList windowed_grid(const Theme& theme, size_t count, ItemBuilder card, std::string id, ItemKey key = {});
// What a video's row or card shows of its record, its creator and the user's library.
std::string video_key(const Catalogue& catalogue, const Video& video);
// The cards of these videos in the video grid; each video is looked up when its card comes into view.
WindowedList windowed_video_grid(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                                 const std::optional<ImageStore>& images, std::vector<std::string> video_ids,
                                 std::string id = "video_grid");
// The ids of the videos.
std::vector<std::string> ids_of(std::span<const Video* const> videos);
std::vector<std::string> ids_of(std::span<const Video> videos);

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
