#pragma once
// The window's frame (top bar, navigation rail) and the small builders every page shares:
// the scrolling page, headers, centred notice blocks, buttons, spacers, texts, surfaces and
// colours. Every builder is a pure function of its arguments and returns a fresh widget.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/intent.h"
#include "commands/intent_queue.h"
#include "model/catalogue.h"
#include "model/initials.h"
#include "model/route.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/widget/icon.h"
#include "platform/ui/widget/local_state.h"
#include "platform/ui/widget/scrollable.h"
#include "platform/ui/widget/text.h"
#include "widgets/channel_avatar.h"
#include "widgets/flex.h"
#include "widgets/layout_values.h"

namespace reko::screens {

using Theme = mavo_ui::theme::Theme;
using Color = mavo_ui::Color;
using Text = mavo_ui::widget::text::Text;
using IconWidget = mavo_ui::widget::icon::IconWidget;
using Scrollable = mavo_ui::widget::scrollable::Scrollable;
using ImageStore = widgets::ImageStore;
using widgets::ChannelAvatar;
using widgets::Flex;
using widgets::FlexSize;
using widgets::Surface;

using Glyph = mavo_ui::icon::Glyph;

// At this text scale and above the pages switch to their large-text forms.
inline constexpr float k_large_text_scale = 1.5f;
inline bool is_large_text(const Theme& theme) { return theme.text_scale >= k_large_text_scale; }

// ---- frame ----

// The most the search field takes, in bytes: hundreds of words, and far below what a search
// handed on as one argument to a helper program may be.
inline constexpr size_t k_search_query_max_bytes = 2048;

Flex top_bar(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents, bool can_go_back,
             const mavo_ui::widget::LocalState& search_text, bool compact);
Flex nav_rail(const Catalogue& catalogue, const Theme& theme, float width);
Flex nav_item(const Theme& theme, Glyph glyph, std::string_view label, const Route& route, bool selected,
              bool expanded);

// ---- page scaffolding ----

// The page column as a block inside a scroll view.
Scrollable scroll_page(Flex column);
Flex page_header(const Theme& theme, Glyph glyph, std::string_view title, std::string_view subtitle);
// The centred notice block of every empty, failed, offline and unavailable state.
Flex empty_state(const Theme& theme, std::string_view title, std::string_view body);
// The body of a page's notice when its request failed: "It could not be loaded (HTTP status 404).",
// with `what` for "It"; the site's own sentence as it is ("The playlist does not exist.").
std::string unavailable_text(const PageTrouble& trouble, std::string_view what = "It");

// ---- buttons ----

// Glyph::None for a label alone.
Flex pill_button(const Theme& theme, const IntentQueue& intents, std::string_view label, Glyph glyph, Intent intent,
                 bool primary);
Flex icon_button(const Theme& theme, const IntentQueue& intents, Glyph glyph, Intent intent);
Flex text_button(const Theme& theme, const IntentQueue& intents, std::string_view id, std::string_view label,
                 Intent intent, bool danger);

// ---- spacers and rules ----

Flex vertical_spacer(float height);
Flex rule(float width, float height);
Flex flexible_spacer();
Flex hairline(Color color);
Flex section_hairline(const Theme& theme);

// ---- texts and icons ----

// Video and playlist titles show at most this many lines, the last ending in "…" (the watch
// page's title one more): a title from outside must not stretch a card, nor cost its length.
inline constexpr uint32_t k_title_lines = 2;

Text text(std::string content, float size, std::optional<Color> color = std::nullopt);
Text text_with_id(std::string id, std::string content, float size, std::optional<Color> color = std::nullopt);
IconWidget icon(Glyph glyph, float size, Color color);

// ---- avatars ----

// The creator's picture when the catalogue knows one, else the initials of the display name.
ChannelAvatar channel_avatar(const std::optional<ImageStore>& images, const Catalogue& catalogue,
                             std::string_view channel_id, std::string_view display_name, float size);
// A 36 px avatar that only ever shows initials.
ChannelAvatar initials_avatar(std::string_view display_name);

// ---- surfaces and colours ----

Surface card_surface(const Theme& theme);
Surface chip_surface(const Theme& theme);
Surface edge_surface(const Theme& theme);
// No border, no fill: only the corner radius, so a hover surface can take its place.
Surface transparent_surface(const Theme& theme);
Surface filled_surface(Color fill, double radius);
Color outline_color(const Theme& theme);

// Opaque white or black, whichever contrasts more with the fill (white on a tie).
Color contrast_foreground(Color fill);
// The fill and its foreground.
std::pair<Color, Color> filled_colors(Color fill);

}  // namespace reko::screens
