/*
 * Turns a model Catalogue into a searchable catalog and answers the window's search queries from
 * it. build_search_index takes at most k_section_window entries from each of the videos, channels,
 * playlists and watch history, making each a result whose id is the "open" action address of its
 * resource and whose search text joins two names and the id. RekoSearchProvider holds the result
 * as an optional catalog: with none, every query answers empty. query and query_with_limit both
 * end in query_page starting at the first result.
 */
#include "palette/palette_provider.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>

namespace reko::palette {

namespace {

using mavo_ui::icon::Glyph;
using mavo_ui::search::provider::action_result_id;
using mavo_ui::search::provider::k_part_separator;

// A result group: its heading, the address pattern whose "{}" takes the resource id, and its icon.
struct Section {
    std::string_view name;
    std::string_view address_format;
    Glyph glyph;
};

constexpr Section k_videos{"Videos", "reko.video:{}", Glyph::Play};
constexpr Section k_creators{"Creators", "reko.channel:{}", Glyph::Creator};
constexpr Section k_playlists{"Playlists", "reko.playlist:{}", Glyph::Queue};
constexpr Section k_watch_history{"Watch history", "reko.history:{}", Glyph::History};

// Two names and the id, each pair split by k_part_separator; the reserve counts the two separator
// bytes.
std::string search_text(std::string_view first, std::string_view second, std::string_view id) {
    std::string text;
    text.reserve(first.size() + second.size() + id.size() + 2);
    text.append(first).append(1, k_part_separator).append(second).append(1, k_part_separator).append(id);
    return text;
}

void insert(SearchCatalog& catalog, const Section& section, std::string_view id, std::string title,
            std::string subtitle, std::string_view text) {
    // The pattern is only known at run time, hence fmt::runtime: "reko.video:{}" with id
    // "vid_donut" gives the address "reko.video:vid_donut" with action "open".
    const mavo_actions::ActionAddress address{fmt::format(fmt::runtime(section.address_format), id), "open"};
    catalog.insert(SearchResult(action_result_id(address), std::string(section.name), std::move(title),
                                std::move(subtitle), section.glyph),
                   text);
}

// A view of the first k_section_window items, or of all of them when there are fewer; it points
// into the list, which must outlive its use.
template <class T>
auto first_window(const std::vector<T>& list) {
    return std::span(list.data(), std::min(list.size(), k_section_window));
}

}  // namespace

SearchCatalog build_search_index(const Catalogue& catalogue) {
    SearchCatalog catalog{std::string(k_provider_name)};
    // Community titles are shown only when both settings are on; otherwise display_title gives the
    // site's own title.
    const bool community_titles = catalogue.settings.dearrow && catalogue.settings.dearrow_titles;

    // The search text always carries the site's own title, so a video shown under its community
    // title is still found by the title it was published with.
    for (const Video& video : first_window(catalogue.videos))
        insert(catalog, k_videos, video.id, video.display_title(community_titles), video.channel_name,
               search_text(video.title, video.channel_name, video.id));
    for (const Channel& channel : first_window(catalogue.channels))
        insert(catalog, k_creators, channel.id, channel.name, channel.handle,
               search_text(channel.name, channel.handle, channel.id));
    for (const Playlist& playlist : first_window(catalogue.playlists))
        insert(catalog, k_playlists, playlist.id, playlist.title, playlist.channel_name,
               search_text(playlist.title, playlist.channel_name, playlist.id));
    // History holds ids, and the window is cut before any are skipped, so an id the model cannot
    // resolve shrinks the section rather than letting a later entry in.
    for (const std::string& id : first_window(catalogue.history)) {
        const Video* video = catalogue.find_video(id);
        if (!video) continue;
        insert(catalog, k_watch_history, id, video->display_title(community_titles), video->channel_name,
               search_text(video->title, video->channel_name, id));
    }
    return catalog;
}

std::optional<SearchStats> RekoSearchProvider::stats() const {
    if (!catalog_) return std::nullopt;
    return catalog_->stats();
}

bool RekoSearchProvider::cursor_is_current(const SearchCursor& cursor) const {
    return catalog_ && catalog_->cursor_is_current(cursor);
}

std::vector<SearchResult> RekoSearchProvider::query(std::string_view text) const {
    return query_with_limit(text, k_query_cap);
}

// The limit is clamped to k_query_cap, so a limit of 1000 yields at most 256 results, all on one
// page starting at 0.
std::vector<SearchResult> RekoSearchProvider::query_with_limit(std::string_view text, size_t limit) const {
    return query_page(text, 0, k_query_cap, std::min(limit, k_query_cap)).results;
}

SearchPage RekoSearchProvider::query_page(std::string_view text, size_t start, size_t page_size, size_t limit) const {
    if (!catalog_) return {};
    return catalog_->query_page(text, start, page_size, limit);
}

}  // namespace reko::palette
