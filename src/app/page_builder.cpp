#include "app/page_builder.h"

#include <string>
#include <vector>

#include "app/reko_app.h"
#include "model/text_helpers.h"
#include "platform/ui/widget/text.h"
#include "platform/ui/widget/text_input.h"
#include "screens/feed.h"
#include "screens/frame.h"
#include "screens/watch.h"

namespace reko::page {

namespace {

using mavo_ui::widget::text::Text;
using mavo_ui::widget::text_input::TextInput;
using widgets::FlexAlign;
using widgets::FlexSize;
using widgets::Surface;
using widgets::flex::Padding;

constexpr size_t k_listed_videos = 40;

std::vector<const Video*> listed_videos(const Catalogue& state) {
    const Route& route = state.route;
    switch (route.kind) {
    case Route::Kind::Search: return state.search_results(route.arg);
    case Route::Kind::Channel: return state.channel_uploads(route.arg);
    case Route::Kind::Playlist: {
        std::vector<const Video*> listed;
        if (const Playlist* playlist = state.find_playlist(route.arg))
            for (const std::string& id : playlist->video_ids)
                if (const Video* video = state.find_video(id)) listed.push_back(video);
        return listed;
    }
    default: return {};
    }
}

// The page of a route whose screen is still to come: its title, the newest notice and its videos.
Scrollable list_page(const PageInputs& inputs) {
    const Catalogue& state = inputs.state;
    const Theme& theme = inputs.theme;
    Flex column = Flex::column();
    column.padding = Padding{theme.page_padding, theme.page_padding, theme.page_padding, theme.page_padding};
    column.align = FlexAlign::Stretch;
    column.gap = theme.gutter;
    column = std::move(column).child(
        Text(window_title(state, state.route), 26).with_weight(mavo_ui::FontWeight::Semibold).with_color(theme.text));
    if (!state.notices.empty()) column = std::move(column).child(Text(state.notices.front(), 14).with_color(theme.muted_text));
    if (state.route.kind == Route::Kind::Settings)
        column = std::move(column).child(
            Text("Preferred quality: " + state.settings.preferred_quality, 14).with_color(theme.text));

    size_t listed = 0;
    for (const Video* video : listed_videos(state)) {
        if (listed++ == k_listed_videos) break;
        column = std::move(column).child(screens::video_row(state, theme, inputs.intents, inputs.images, *video));
    }
    return screens::scroll_page(std::move(column));
}

}  // namespace

Scrollable route_screen(const PageInputs& in) {
    switch (in.state.route.kind) {
    case Route::Kind::Home: return screens::home(in.state, in.theme, in.intents, in.images);
    case Route::Kind::Trending: return screens::trending(in.state, in.theme, in.intents, in.images);
    case Route::Kind::Subscriptions: return screens::subscriptions(in.state, in.theme, in.intents, in.images);
    case Route::Kind::Queue: return screens::queue(in.state, in.theme, in.intents, in.images, float(in.content_width));
    case Route::Kind::History: return screens::history(in.state, in.theme, in.intents, in.images);
    case Route::Kind::Watch:
        return screens::watch(in.state, in.theme, in.intents, in.images, in.state.route.arg, float(in.content_width),
                              float(in.viewport_height), in.player);
    case Route::Kind::Channel:
    case Route::Kind::Playlist:
    case Route::Kind::Search:
    case Route::Kind::Settings: return list_page(in);
    }
    return list_page(in);
}

std::optional<Flex> action_palette(const Catalogue& state, const Theme& theme, const IntentQueue& /*intents*/,
                                   const mavo_ui::widget::LocalState& palette_text) {
    if (!state.palette_open) return std::nullopt;
    TextInput field = TextInput::from_state(palette_text).with_id("palette_query").with_placeholder("Type a command or search");
    field.autofocus = true;
    Flex panel = Flex::column();
    panel.padding = Padding{16, 16, 16, 16};
    panel.width = FlexSize::Px{560};
    panel.surface = Surface{widgets::Border{1, theme.border}, theme.card_radius, theme.card_fill};
    return std::move(panel).with_id("action_palette").child(std::move(field));
}

}  // namespace reko::page
