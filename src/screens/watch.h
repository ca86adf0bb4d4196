#pragma once
// The watch page: the application's player at the top with the SponsorBlock marks on its
// timeline and a skip button over shown segments, then the title, the engagement actions, the
// creator, the description and the comments, with the "Up next" list beside them on wide
// windows and below them on narrow ones.
//
// Building the page also hands the player its timeline marks and its resolution menu entry, so
// a change of the SponsorBlock settings or of the preferred quality reaches the player with the
// next rebuild. The page never starts playback.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screens/frame.h"
#include "widgets/player_host.h"

namespace reko::screens {

using SponsorMark = mavo_ui::widget::video_player::SponsorMark;
using PlayerSetting = mavo_ui::widget::video_player::PlayerSetting;

// Body widths from which "Up next" sits beside the main column.
inline constexpr float k_watch_side_column_from = 900;
inline constexpr float k_up_next_width = 360;
inline constexpr size_t k_watch_notices_shown = 4;
inline constexpr size_t k_up_next_rows = 6;
// The resolution entry's icon and place in the player's settings menu.
inline constexpr Glyph k_resolution_icon = Glyph::Laptop;
inline constexpr uint32_t k_resolution_order = 1;

Scrollable watch(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                 const std::optional<ImageStore>& images, std::string_view video_id, float content_width,
                 float available_height, const widgets::SharedPlayer& player);

// One mark per segment whose category is shown, in order, as fractions of the duration (1 s
// when the video's length is unknown); none while SponsorBlock is off.
std::vector<SponsorMark> sponsor_marks(std::span<const Segment> segments, const Settings& settings,
                                       double duration_seconds);
bool sponsor_category_shown(const Settings& settings, SponsorCategory category);
Color sponsor_category_color(SponsorCategory category);

PlayerSetting player_setting(std::string key, std::string label, std::vector<std::string> options, size_t selected,
                             Glyph icon, uint32_t order);
// The player's resolution entry with the preferred quality selected (the first option for a
// stored value outside the list).
PlayerSetting resolution_setting(std::string_view preferred_quality);

// The player's size on the page: the content width, but no wider than keeps a 16:9 picture
// within 65 % of the available height.
std::pair<float, float> player_size(float content_width, float available_height);

}  // namespace reko::screens
