/*
 * Builds the search page from the catalogue's result filter, its search state and the query.
 * results_for runs only the searches whose kind the filter has switched on; the page then shows
 * the type chips, followed by the first notice that applies (loading, error, blank query, no
 * results) or a summary and the results column. k_result_kinds ties each chip to its filter index,
 * label, widget id and the ResultFilter member that marks it active. In the column creators come
 * first, then playlists as a card grid, then videos, and a video that is the only result gets a
 * centred column of its own.
 */
#include "screens/search.h"

#include <array>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "model/text_format.h"
#include "platform/base/text.h"
#include "screens/creator.h"
#include "screens/feed.h"
#include "screens/playlist.h"
#include "screens/stacked_page.h"

namespace reko::screens {

namespace {

using widgets::Border;
using widgets::FlexAlign;
using widgets::FlexJustify;
using widgets::flex::Padding;

constexpr float k_creator_avatar = 56;

// One result-type chip; flag points at the ResultFilter bool that says whether the type is shown
// and is read through .* in type_chips.
struct ResultKind {
    uint8_t index;
    std::string_view label;
    std::string_view id;
    bool ResultFilter::*flag;
};

// One entry per chip in display order; index is the value the ToggleResultType intent carries
// back.
constexpr std::array<ResultKind, 3> k_result_kinds = {{
    {ResultFilter::k_videos, "Video", "type_chip_video", &ResultFilter::videos},
    {ResultFilter::k_playlists, "Playlist", "type_chip_playlist", &ResultFilter::playlists},
    {ResultFilter::k_creators, "Creator", "type_chip_creator", &ResultFilter::creators},
}};

struct Results {
    std::vector<const Video*> videos;
    std::vector<const Playlist*> playlists;
    std::vector<const Channel*> creators;

    // Counts every kind together; a kind that is filtered out has an empty vector and adds
    // nothing.
    size_t total() const { return videos.size() + playlists.size() + creators.size(); }
};

Results results_for(const Catalogue& catalogue, std::string_view query) {
    const ResultFilter& filter = catalogue.result_filter;
    Results results;
    // A disabled kind is never searched at all, so its vector stays empty rather than being filled
    // and hidden.
    if (filter.videos) results.videos = catalogue.search_results(query);
    if (filter.playlists) results.playlists = catalogue.search_playlists(query);
    if (filter.creators) results.creators = catalogue.search_channels(query);
    return results;
}

// An active chip uses the accent fill with its matching foreground color; an inactive one keeps
// the theme text on the chip surface and gains a 1 px outline on hover.
Flex type_chip(const Theme& theme, const IntentQueue& intents, const ResultKind& kind, bool active) {
    Flex chip = Flex::row();
    chip.padding = Padding{14, 7, 14, 7};
    Color foreground = theme.text;
    if (active) {
        const auto [fill, on_fill] = filled_colors(theme.accent);
        foreground = on_fill;
        chip.surface = filled_surface(fill, theme.control_radius);
        chip.hover_surface = filled_surface(theme.accent_hover, theme.control_radius);
    } else {
        chip.surface = chip_surface(theme);
        chip.hover_surface = Surface{Border{1, outline_color(theme)}, theme.control_radius, theme.hover_fill};
    }
    return std::move(chip)
        .with_id(std::string(kind.id))
        .with_intent(intents, Intent::ToggleResultType{kind.index})
        .with_label(std::string(kind.label))
        .child(text(std::string(kind.label), 13, foreground));
}

Flex type_chips(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents) {
    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    row.gap = theme.cluster_gap;
    row.wrap = true;
    row = std::move(row).with_id("search_type_chips");
    for (const ResultKind& kind : k_result_kinds)
        row = std::move(row).child(type_chip(theme, intents, kind, catalogue.result_filter.*kind.flag));
    return row;
}

Flex summary(const Theme& theme, size_t total) {
    Flex column = Flex::column().with_id("search_results_summary");
    column.gap = 3;
    return std::move(column)
        .child(text("Search results", 20))
        .child(text(fmt::format("{} {} shown", total, total == 1 ? "result" : "results"), 13, theme.muted_text));
}

Flex creator_list(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                  const std::optional<ImageStore>& images, const std::vector<const Channel*>& creators) {
    Flex list = Flex::column().with_id("creator_results");
    list.width = FlexSize::Fill{};
    list.gap = 8;
    for (const Channel* creator : creators)
        list = std::move(list).child(creator_card(catalogue, theme, intents, images, *creator));
    return list;
}

Flex playlist_grid(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                   const std::optional<ImageStore>& images, const std::vector<const Playlist*>& playlists) {
    std::vector<Flex> cards;
    cards.reserve(playlists.size());
    for (const Playlist* playlist : playlists)
        cards.push_back(playlist_card(catalogue, theme, intents, images, *playlist));
    return card_grid(theme, std::move(cards), "playlist_grid");
}

std::unique_ptr<mavo_ui::widget::Widget> video_results(const Catalogue& catalogue, const Theme& theme,
                                                       const IntentQueue& intents,
                                                       const std::optional<ImageStore>& images,
                                                       const Results& results) {
    // total() counts every kind, so the single-card layout is used only when one video is the
    // whole result set; one video beside a playlist or a creator still goes into the windowed
    // grid.
    if (results.total() != 1)
        return std::make_unique<WindowedList>(
            windowed_video_grid(catalogue, theme, intents, images, ids_of(results.videos)));

    // A lone card stretched over a whole grid row looks broken; it gets a column of its own.
    Flex column = Flex::column();
    column.width = FlexSize::Px{k_sparse_card_width};
    column.align = FlexAlign::Stretch;
    // results_column calls this only with videos non-empty, and a total() of 1 then leaves exactly
    // one video for front().
    column = std::move(column).child(video_card(catalogue, theme, intents, images, *results.videos.front()));

    Flex row = Flex::row().with_id("sparse_video_result");
    row.width = FlexSize::Fill{};
    row.justify = FlexJustify::Center;
    return std::make_unique<Flex>(std::move(row).child(std::move(column)));
}

Flex results_column(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                    const std::optional<ImageStore>& images, const Results& results) {
    Flex column = Flex::column();
    column.width = FlexSize::Fill{};
    column.gap = 18;
    // Each kind is added only when it has results, so no empty list or grid takes up space.
    if (!results.creators.empty())
        column = std::move(column).child(creator_list(catalogue, theme, intents, images, results.creators));
    if (!results.playlists.empty())
        column = std::move(column).child(playlist_grid(catalogue, theme, intents, images, results.playlists));
    if (!results.videos.empty())
        column = std::move(column).child(video_results(catalogue, theme, intents, images, results));
    return column;
}

}  // namespace

// With neither handle nor subscriber count this returns an empty string, which creator_card takes
// as the cue to drop the second line.
std::string creator_card_subtitle(const Channel& channel) {
    const std::optional<std::string> subscribers = format_subscribers(channel.subscribers);
    if (has_handle(channel)) return subscribers ? channel.handle + " • " + *subscribers : channel.handle;
    return subscribers.value_or(std::string());
}

Flex creator_card(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                  const std::optional<ImageStore>& images, const Channel& channel) {
    const std::string secondary = creator_card_subtitle(channel);
    Flex details = Flex::column();
    details.grow = 1;
    details.gap = 3;
    details = std::move(details)
                  .child(creator_name_row(theme, channel, 16, 14, 6))
                  .child_if(!secondary.empty(), text(secondary, 12.5f, theme.muted_text).with_max_lines(1));

    Flex card = Flex::row().with_padding(8);
    card.width = FlexSize::Fill{};
    card.gap = 14;
    card.align = FlexAlign::Center;
    card.hover_surface = filled_surface(theme.hover_fill, theme.row_radius);
    // One intent serves both the whole card and its View button, so either opens the same channel.
    const Intent open = Intent::OpenChannel{channel.id};
    return std::move(card)
        .with_id("creator_card_" + channel.id)
        .with_intent(intents, open)
        .with_label("Open creator: " + channel.name)
        .child(channel_avatar(images, catalogue, channel.id, channel.name, k_creator_avatar))
        .child(std::move(details))
        .child(pill_button(theme, intents, "View", Glyph::None, open, false));
}

Scrollable search(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                  const std::optional<ImageStore>& images, std::string_view query) {
    // Results are gathered before the state checks, so the searches run even when a loading or
    // error notice is shown in their place.
    const Results results = results_for(catalogue, query);

    Flex page = Flex::column().with_padding(24);
    page.width = FlexSize::Fill{};
    page.gap = 18;
    page = std::move(page).child(type_chips(catalogue, theme, intents));

    // The order decides which notice wins: loading over an error, an error over a blank query, and
    // a query that is blank after trimming before any result count is looked at.
    if (catalogue.search_loading)
        page = std::move(page).child(loading_grid(theme, k_search_skeletons));
    else if (catalogue.search_error)
        page = std::move(page).child(empty_state(theme, "Search delayed", *catalogue.search_error));
    else if (mavo::text::trim(query).empty())
        page = std::move(page).child(
            empty_state(theme, "Search Reko", "Type a query above to find videos, playlists and creators."));
    else if (results.total() == 0)
        page = std::move(page).child(
            empty_state(theme, "No results", "Nothing matched that search — try different words or filters."));
    else
        page = std::move(page)
                   .child(summary(theme, results.total()))
                   .child(results_column(catalogue, theme, intents, images, results));
    return stacked_scroll_page(std::move(page));
}

}  // namespace reko::screens
