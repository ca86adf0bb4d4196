/*
 * Builds a playlist's page and the card that stands for a playlist in search results. playlist()
 * looks the playlist up, resolves its video ids through resolved_videos, and hands that one list
 * to both header (for Play all) and video_list (for the rows). When the lookup or the resolution
 * comes up empty, the catalogue's playlist_trouble entry chooses a loading, an unavailable or a
 * no-videos notice. playlist_card reuses the page's thumbnail builder and video-count text, and
 * lays a count badge over its picture.
 */
#include "screens/playlist.h"

#include <vector>

#include <fmt/format.h>

#include "platform/ui/format.h"
#include "screens/feed.h"
#include "screens/stacked_page.h"
#include "widgets/thumbnail.h"

namespace reko::screens {

namespace {

using widgets::FlexAlign;
using widgets::FlexJustify;
using widgets::Thumbnail;
using widgets::flex::Padding;

// Header picture size on the page: 240 by 135 keeps a 16:9 shape (240 / 135 ≈ 1.78).
constexpr float k_page_thumbnail_width = 240;
constexpr float k_page_thumbnail_height = 135;
// Opacity of the badge's black fill out of the 255 a uint8_t allows, so the picture still shows
// faintly beneath it.
constexpr uint8_t k_badge_alpha = 200;

// Absent where the sources give no count (0): a playlist of unknown length is not shown as empty.
std::optional<std::string> video_count_text(const Playlist& playlist) {
    if (playlist.video_count == 0) return std::nullopt;
    // The count goes through compact_count before "videos" is appended.
    return fmt::format("{} videos", mavo_ui::format::compact_count(playlist.video_count));
}

Thumbnail playlist_thumbnail(const std::optional<ImageStore>& images, const Playlist& playlist, float height) {
    Thumbnail thumbnail = Thumbnail(playlist.seed, 0).with_source(images, playlist.thumbnail_url);
    // The caller picks the height, so the page (135) and the card (k_card_thumbnail_height) share
    // one builder.
    thumbnail.height = height;
    return thumbnail;
}

// "12 videos" over the corner of the picture.
Flex count_badge(const Playlist& playlist) {
    const Color white = Color::white();
    Flex badge = Flex::row();
    badge.gap = 5;
    badge.padding = Padding{8, 4, 8, 4};
    badge.align = FlexAlign::Center;
    badge.surface = filled_surface(Color::black().with_alpha8(k_badge_alpha), 6);
    const std::optional<std::string> count = video_count_text(playlist);
    // With no known count only the queue icon is shown; value_or still gives text() a string when
    // child_if drops the child.
    badge = std::move(badge)
                .child(icon(Glyph::Queue, 12, white))
                .child_if(count.has_value(), text(count.value_or(""), 11, white));

    // The badge sits in a floating overlay that fills the picture; End on both axes pushes it into
    // the far corner, 8 px in from the edges.
    Flex overlay = Flex::row().with_padding(8);
    overlay.width = FlexSize::Fill{};
    overlay.height = FlexSize::Fill{};
    overlay.floating = true;
    overlay.align = FlexAlign::End;
    overlay.justify = FlexJustify::End;
    return std::move(overlay).child(std::move(badge));
}

// Keeps the playlist's order and drops every id the catalogue cannot find, so the result can be
// shorter than video_ids, or empty although ids exist.
std::vector<const Video*> resolved_videos(const Catalogue& catalogue, const Playlist& playlist) {
    std::vector<const Video*> videos;
    for (const std::string& id : playlist.video_ids)
        if (const Video* video = catalogue.find_video(id)) videos.push_back(video);
    return videos;
}

Flex header(const Theme& theme, const IntentQueue& intents, const std::optional<ImageStore>& images,
            const Playlist& playlist, const std::vector<const Video*>& videos) {
    // Example: channel "Lab" with 12 videos gives "Lab  •  12 videos"; with an unknown count the
    // line is the channel name alone.
    std::string owner_line = playlist.channel_name;
    if (const std::optional<std::string> count = video_count_text(playlist)) owner_line += "  •  " + *count;
    Flex info = Flex::column();
    info.grow = 1;
    info.gap = 8;
    info = std::move(info)
               .child(text(playlist.title, 26).with_max_lines(k_title_lines))
               .child(text(std::move(owner_line), 13.5f, theme.muted_text).with_max_lines(1));
    // Play all opens the first resolved video and is left out when none resolved, so it never
    // carries an id the catalogue lacks.
    if (!videos.empty())
        info = std::move(info).child(
            pill_button(theme, intents, "Play all", Glyph::Play, Intent::OpenVideo{videos.front()->id}, true)
                .with_id("playlist_play"));

    Flex picture = Flex::column();
    picture.width = FlexSize::Px{k_page_thumbnail_width};
    picture = std::move(picture).child(playlist_thumbnail(images, playlist, k_page_thumbnail_height));

    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    row.gap = 18;
    row.align = FlexAlign::Start;
    return std::move(row).child(std::move(picture)).child(std::move(info));
}

// In place of the videos: why there are none, or that they are still coming.
Flex no_videos(const Catalogue& catalogue, const Theme& theme, std::string_view playlist_id) {
    // No playlist_trouble entry means nothing has been reported yet, so the page still waits; an
    // entry that is not marked failed means the fetch ended with nothing to show.
    auto trouble = catalogue.playlist_trouble.find(std::string(playlist_id));
    if (trouble == catalogue.playlist_trouble.end())
        return empty_state(theme, "Loading playlist…", "Fetching the playlist's videos.");
    if (trouble->second.failed) return empty_state(theme, "Playlist unavailable", unavailable_text(trouble->second));
    return empty_state(theme, "No videos to show", "The site lists no videos of this playlist that can be shown here.");
}

Flex video_list(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                const std::optional<ImageStore>& images, const Playlist& playlist,
                const std::vector<const Video*>& videos) {
    Flex list = Flex::column();
    list.width = FlexSize::Fill{};
    list.gap = 8;
    if (videos.empty()) return std::move(list).child(no_videos(catalogue, theme, playlist.id));
    return std::move(list).child(
        windowed_rows(videos.size(), 8, [&catalogue, theme, intents, images, ids = ids_of(videos)](size_t index) {
            // The index is checked against the id list before it is read, and any miss also falls
            // through to the empty row.
            const Video* video = index < ids.size() ? catalogue.find_video(ids[index]) : nullptr;
            if (!video) return Flex::row();
            return video_row(catalogue, theme, intents, images, *video);
        }));
}

}  // namespace

// The catalogue is not used here; the card works from the Playlist alone and opens the page
// through its OpenPlaylist intent.
Flex playlist_card(const Catalogue&, const Theme& theme, const IntentQueue& intents,
                   const std::optional<ImageStore>& images, const Playlist& playlist) {
    Flex picture = Flex::column();
    picture.width = FlexSize::Fill{};
    picture.height = FlexSize::Px{k_card_thumbnail_height};
    picture = std::move(picture)
                  .child(playlist_thumbnail(images, playlist, k_card_thumbnail_height))
                  .child(count_badge(playlist));

    Flex details = Flex::column();
    details.grow = 1;
    details.gap = 3;
    details =
        std::move(details)
            .child(text(playlist.title, 14.5f).with_max_lines(k_title_lines))
            .child(text(fmt::format("{} • Playlist", playlist.channel_name), 12.5f, theme.muted_text).with_max_lines(1))
            .child_if(video_count_text(playlist).has_value(),
                      text(video_count_text(playlist).value_or(""), 12.5f, theme.muted_text));

    Flex body = Flex::row();
    body.width = FlexSize::Fill{};
    body.gap = 10;
    body.align = FlexAlign::Start;
    body = std::move(body).child(icon(Glyph::Queue, 22, theme.brand_accent)).child(std::move(details));

    Flex card = Flex::column().with_padding(6);
    card.gap = 9;
    card.hover_surface = filled_surface(theme.hover_fill, theme.card_radius);
    return std::move(card)
        .with_id("playlist_card_" + playlist.id)
        .with_intent(intents, Intent::OpenPlaylist{playlist.id})
        .with_label("Open playlist: " + playlist.title)
        .child(std::move(picture))
        .child(std::move(body));
}

Scrollable playlist(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                    const std::optional<ImageStore>& images, std::string_view playlist_id) {
    const Playlist* found = catalogue.find_playlist(playlist_id);
    // An unknown playlist gets a bare unavailable notice; its description is the failure text only
    // when playlist_trouble marks the fetch failed, and an empty string otherwise.
    if (!found) {
        auto trouble = catalogue.playlist_trouble.find(std::string(playlist_id));
        std::string why = trouble != catalogue.playlist_trouble.end() && trouble->second.failed
                              ? unavailable_text(trouble->second)
                              : std::string();
        return scroll_page(Flex::column().with_padding(24).child(empty_state(theme, "Playlist unavailable", why)));
    }

    // Resolved once and shared by header and list, so Play all and the rows agree on which videos
    // exist.
    const std::vector<const Video*> videos = resolved_videos(catalogue, *found);
    Flex page = Flex::column().with_padding(theme.page_padding).with_id("playlist_page");
    page.width = FlexSize::Fill{};
    page.gap = 18;
    page = std::move(page)
               .child(header(theme, intents, images, *found, videos))
               .child(section_hairline(theme))
               .child(text("Videos", 16))
               .child(video_list(catalogue, theme, intents, images, *found, videos));
    return stacked_scroll_page(std::move(page));
}

}  // namespace reko::screens
