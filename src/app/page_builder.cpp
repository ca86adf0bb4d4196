// A plain frame drawn with containers and text: the top bar with the search field, a rail of
// the main pages, a list page per route and the palette's query field. The screens proper take
// its place route by route.

#include "app/page_builder.h"

#include <array>
#include <string>
#include <string_view>

#include "app/reko_app.h"
#include "model/text_helpers.h"
#include "platform/ui/widget/text.h"
#include "platform/ui/widget/text_input.h"

namespace reko::page {

namespace {

using mavo_ui::widget::text::Text;
using mavo_ui::widget::text_input::InputKind;
using mavo_ui::widget::text_input::TextInput;
using widgets::FlexAlign;
using widgets::FlexSize;
using widgets::Surface;
using widgets::flex::Padding;

constexpr size_t k_listed_videos = 40;

struct RailEntry {
    std::string_view label;
    Route route;
};

Flex padded(Flex flex, float horizontal, float vertical) {
    flex.padding = Padding{horizontal, vertical, horizontal, vertical};
    return flex;
}

Flex button(const Theme& theme, const IntentQueue& intents, std::string id, std::string label, Intent intent,
            bool selected) {
    Flex item = padded(Flex::row(), 12, 8);
    item.surface = Surface{std::nullopt, theme.control_radius, selected ? std::optional(theme.accent) : std::nullopt};
    item.hover_surface = Surface{std::nullopt, theme.control_radius, theme.hover_fill};
    return std::move(item)
        .with_id(std::move(id))
        .with_label(label)
        .with_intent(intents, std::move(intent))
        .child(Text(std::move(label), 14).with_color(theme.text));
}

Flex video_row(const Catalogue& state, const Theme& theme, const IntentQueue& intents, const Video& video) {
    Flex row = padded(Flex::column(), 12, 10);
    row.align = FlexAlign::Start;
    row.width = FlexSize::Fill{};
    row.gap = 4;
    row.surface = Surface{std::nullopt, theme.card_radius, theme.card_fill};
    row.hover_surface = Surface{std::nullopt, theme.card_radius, theme.hover_fill};
    const bool community_title = state.settings.dearrow && state.settings.dearrow_titles;
    return std::move(row)
        .with_id("video_card_" + video.id)
        .with_intent(intents, Intent::OpenVideo{video.id})
        .child(Text(video.display_title(community_title), 16).with_color(theme.text).with_max_lines(2))
        .child(Text(video.channel_name + " · " + format_views(video.views), 13).with_color(theme.muted_text));
}

std::vector<const Video*> listed_videos(const Catalogue& state) {
    const Route& route = state.route;
    switch (route.kind) {
    case Route::Kind::Subscriptions: return state.subscribed_videos();
    case Route::Kind::History: return state.history_videos();
    case Route::Kind::Search: return state.search_results(route.arg);
    case Route::Kind::Channel: return state.channel_uploads(route.arg);
    case Route::Kind::Watch: return state.up_next(route.arg);
    case Route::Kind::Queue: {
        std::vector<const Video*> queued;
        for (const std::string& id : state.queue)
            if (const Video* video = state.find_video(id)) queued.push_back(video);
        return queued;
    }
    case Route::Kind::Settings: return {};
    default: {
        std::vector<const Video*> all;
        for (const Video& video : state.videos) all.push_back(&video);
        return all;
    }
    }
}

}  // namespace

Scrollable route_screen(const PageInputs& inputs) {
    const Catalogue& state = inputs.state;
    const Theme& theme = inputs.theme;
    Flex column = padded(Flex::column(), theme.page_padding, theme.page_padding);
    column.align = FlexAlign::Stretch;
    column.gap = theme.gutter;
    column.block = true;
    column = std::move(column).child(
        Text(window_title(state, state.route), 26).with_weight(mavo_ui::FontWeight::Semibold).with_color(theme.text));
    if (!state.notices.empty()) column = std::move(column).child(Text(state.notices.front(), 14).with_color(theme.muted_text));
    if (state.home_loading) column = std::move(column).child(Text("Loading…", 14).with_color(theme.muted_text));

    size_t listed = 0;
    for (const Video* video : listed_videos(state)) {
        if (listed++ == k_listed_videos) break;
        column = std::move(column).child(video_row(state, theme, inputs.intents, *video));
    }
    if (state.route.kind == Route::Kind::Settings) {
        column = std::move(column).child(Text("Preferred quality: " + state.settings.preferred_quality, 14).with_color(theme.text));
    }

    mavo_ui::widget::scrollable::ScrollSettings settings;
    return Scrollable::with_child(std::make_unique<Flex>(std::move(column)), settings);
}

Flex top_bar(const Catalogue& /*state*/, const Theme& theme, const IntentQueue& intents, bool can_go_back,
             const mavo_ui::widget::LocalState& search_text, bool compact) {
    Flex bar = padded(Flex::row(), 16, 10);
    bar.width = FlexSize::Fill{};
    bar.gap = theme.cluster_gap;
    bar.surface = Surface{std::nullopt, 0, theme.chrome_background};
    if (can_go_back) bar = std::move(bar).child(button(theme, intents, "top_back", "Back", Intent::GoBack{}, false));
    bar = std::move(bar).child(button(theme, intents, "top_menu", "Menu", Intent::ToggleSidebar{}, false));
    bar = std::move(bar).child(Text("Reko", 18).with_weight(mavo_ui::FontWeight::Bold).with_color(theme.text));
    if (compact) return std::move(bar).child(button(theme, intents, "compact_search", "Search", Intent::OpenPalette{}, false));

    TextInput field = TextInput::from_state(search_text).with_id("search_field").with_placeholder("Search").with_label("Search");
    field.kind = InputKind::Search;
    Flex holder = padded(Flex::row(), 12, 6);
    holder.grow = 1;
    holder.max_width = 560;
    holder.surface = Surface{widgets::Border{1, theme.field_border}, theme.control_radius, theme.control_fill};
    return std::move(bar).child(std::move(std::move(holder).child(std::move(field))));
}

Flex nav_rail(const Catalogue& state, const Theme& theme, const IntentQueue& intents, float width) {
    Flex rail = padded(Flex::column(), 8, 14);
    rail.width = FlexSize::Px{width};
    rail.height = FlexSize::Fill{};
    rail.gap = 6;
    rail.surface = Surface{std::nullopt, 0, theme.chrome_background};
    const std::array<RailEntry, 6> entries = {{
        {"Home", Route::home()},
        {"Trending", Route::trending()},
        {"Subs", Route::subscriptions()},
        {"Queue", Route::queue()},
        {"History", Route::history()},
        {"Settings", Route::settings()},
    }};
    for (const RailEntry& entry : entries) {
        std::string id = "nav_" + std::string(route_name(entry.route.kind));
        rail = std::move(rail).child(button(theme, intents, std::move(id), std::string(entry.label),
                                            Intent::Navigate{entry.route}, state.route.kind == entry.route.kind));
    }
    return rail;
}

std::optional<Flex> action_palette(const Catalogue& state, const Theme& theme, const IntentQueue& /*intents*/,
                                   const mavo_ui::widget::LocalState& palette_text) {
    if (!state.palette_open) return std::nullopt;
    TextInput field = TextInput::from_state(palette_text).with_id("palette_query").with_placeholder("Type a command or search");
    field.autofocus = true;
    Flex panel = padded(Flex::column(), 16, 16);
    panel.width = FlexSize::Px{560};
    panel.surface = Surface{widgets::Border{1, theme.border}, theme.card_radius, theme.card_fill};
    return std::move(panel).with_id("action_palette").child(std::move(field));
}

}  // namespace reko::page
