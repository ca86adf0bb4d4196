/*
 * Builds the feed pages (Home, Trending, Subscriptions, History and the shared Queue) along with
 * the video cards, rows, chips, grids and loading skeletons they share. Long lists go through
 * WindowedList, which is given an item count, a builder that makes one line of items from a first
 * index and a count, and a line key. The line key joins the video_key of each item on the line.
 * Builders capture the catalogue by reference and the ids by value. They look each video up again
 * when a line is made, so an entry that has left the catalogue since the page was built becomes an
 * empty widget and an empty key. The catalogue must therefore outlive every list built here.
 */
#include "screens/feed.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "action_tree/bindings.h"
#include "model/text_format.h"
#include "platform/base/text.h"
#include "platform/ui/format.h"
#include "widgets/large_video_meta.h"

namespace reko::screens {

namespace {

// "139,339".
std::string with_thousands(size_t count) {
    // Commas go in from the right, so positions not yet visited stay valid: 1234567 becomes
    // "1234,567", then "1,234,567"; at stops once three or fewer digits remain, so 999 and 0 are
    // unchanged.
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

using widgets::Border;
using widgets::FlexAlign;
using widgets::FlexJustify;
using widgets::LargeVideoMeta;
using widgets::Thumbnail;
using widgets::flex::Padding;

// Minimum grid column width in pixels; windowed_grid scales it up with the text scale when it
// counts columns.
constexpr float k_grid_min_column = 300;
constexpr float k_grid_gap = 18;
constexpr float k_large_grid_gap = 24;
constexpr float k_card_gap = 9;
constexpr float k_card_padding = 6;
constexpr float k_card_avatar = 36;
constexpr float k_row_thumbnail_width = 160;
constexpr float k_chip_width = 96;
constexpr float k_chip_avatar = 56;
constexpr float k_chip_gap = 18;
constexpr float k_history_max_width = 820;
constexpr float k_queue_max_width = 920;
constexpr float k_queue_page_padding = 24;
constexpr float k_queue_large_margin = 64;
// A library of up to this many subscription reads (two a subscription) is read whole with the
// Subscriptions page; a longer one is read as far as the page shows, and the window reads the rest
// over the frames that follow and builds the page again.
constexpr size_t k_subscription_reads_with_page = 2'000;

// The column every feed page starts from: theme padding, full width and 18 px between sections.
Flex page_column(const Theme& theme) {
    Flex column = Flex::column().with_padding(theme.page_padding);
    column.width = FlexSize::Fill{};
    column.gap = 18;
    return column;
}

// An address as a person reads it: without "https://".
std::string shown_address(std::string_view address) {
    constexpr std::string_view k_scheme = "https://";
    if (address.starts_with(k_scheme)) address.remove_prefix(k_scheme.size());
    return std::string(address);
}

Thumbnail video_thumbnail(const Catalogue& catalogue, const std::optional<ImageStore>& images, const Video& video,
                          float height) {
    // The image address comes from catalogue.thumbnail_for rather than from the video alone; seed
    // and duration feed the placeholder and the duration badge.
    Thumbnail thumbnail = Thumbnail(video.seed, video.duration).with_source(images, catalogue.thumbnail_for(video));
    thumbnail.height = height;
    thumbnail.live = video.live;
    return thumbnail;
}

std::string open_video_label(const Catalogue& catalogue, const Video& video) {
    return "Open video: " + shown_title(catalogue, video);
}

// The cards in equal columns of at least 300 px, or stacked under large text.
Flex grid_of(const Theme& theme, std::vector<Flex> cards) {
    Flex grid = Flex::row();
    // Under large text the cards stack one to a row with the wider 24 px gap. Otherwise grid holds
    // the 300 px minimum column, and the cards line up at their tops.
    if (is_large_text(theme)) {
        grid = Flex::column();
        grid.gap = k_large_grid_gap;
    } else {
        grid.grid = k_grid_min_column;
        grid.gap = k_grid_gap;
        grid.align = FlexAlign::Start;
    }
    grid.width = FlexSize::Fill{};
    for (Flex& card : cards) grid = std::move(grid).child(std::move(card));
    return grid;
}

Surface hover_fill(const Theme& theme, double radius) { return filled_surface(theme.hover_fill, radius); }

Flex card_body(const Catalogue& catalogue, const Theme& theme, const std::optional<ImageStore>& images,
               const Video& video, std::string title, std::string meta) {
    // Large text swaps the avatar-and-lines layout for LargeVideoMeta, which takes only the title,
    // creator name and meta line, with no avatar or verified mark.
    if (is_large_text(theme)) {
        Flex body = Flex::column();
        body.width = FlexSize::Fill{};
        return std::move(body).child(LargeVideoMeta(std::move(title), video.channel_name, std::move(meta)));
    }

    // A creator the catalogue does not know yet shows no verified mark.
    const Channel* channel = catalogue.find_channel(video.channel_id);
    const bool verified = channel && channel->verified;

    // The name row grows into the free width so the verified mark sits right after the one-line
    // name.
    Flex name = Flex::row();
    name.grow = 1;
    name = std::move(name).child(text(video.channel_name, 12.5f, theme.muted_text).with_max_lines(1));

    Flex creator = Flex::row();
    creator.width = FlexSize::Fill{};
    creator.gap = 5;
    creator.align = FlexAlign::Center;
    creator = std::move(creator).child(std::move(name)).child_if(verified, icon(Glyph::Verified, 12, theme.muted_text));

    Flex lines = Flex::column();
    lines.grow = 1;
    lines.gap = 3;
    lines = std::move(lines)
                .child(text(std::move(title), 14.5f).with_max_lines(k_title_lines))
                .child(std::move(creator))
                .child(text(std::move(meta), 12.5f, theme.muted_text).with_max_lines(1));

    Flex body = Flex::row();
    body.width = FlexSize::Fill{};
    body.gap = 10;
    body.align = FlexAlign::Start;
    return std::move(body)
        .child(channel_avatar(images, catalogue, video.channel_id, video.channel_name, k_card_avatar))
        .child(std::move(lines));
}

// A creator's picture over its name. One the catalogue does not know yet shows what its
// subscription entry tells (the handle, or the channel id or address) under a placeholder
// picture; it opens the creator's page all the same, and asks for the creator once it is
// scrolled into view.
Flex creator_chip(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                  const std::optional<ImageStore>& images, const std::string& id, const std::string& name, bool known) {
    // Chips have a fixed 96 px width, which the strip in subscriptions relies on when it counts
    // chips per line.
    Flex chip = Flex::column().with_padding(6);
    chip.width = FlexSize::Px{k_chip_width};
    chip.gap = 6;
    chip.align = FlexAlign::Center;
    chip.hover_surface = hover_fill(theme, theme.card_radius);
    chip = std::move(chip).with_intent(intents, Intent::OpenChannel{id}).with_label("Open creator: " + name);
    if (!known) chip = std::move(chip).with_unknown(intents, UnknownRecord{UnknownRecord::Kind::Creator, id});
    return std::move(chip)
        .child(channel_avatar(images, catalogue, id, name, k_chip_avatar))
        .child(text(name, 11.5f, theme.text).with_max_lines(2));
}

// A row of the History list: a picture, lines of text beside it, and a click opens the video.
Flex video_row_of(const Theme& theme, const IntentQueue& intents, const std::string& video_id, std::string label,
                  Thumbnail picture, std::vector<Text> lines) {
    Flex left = Flex::column();
    left.width = FlexSize::Px{k_row_thumbnail_width};
    // The row sets the picture height itself, overriding any height the caller set on the
    // thumbnail.
    picture.height = k_row_thumbnail_height;
    left = std::move(left).child(std::move(picture));

    Flex right = Flex::column();
    right.grow = 1;
    right.gap = theme.row_text_gap;
    for (Text& line : lines) right = std::move(right).child(std::move(line));

    Flex row = Flex::row().with_padding(6);
    row.width = FlexSize::Fill{};
    row.gap = 10;
    row.align = FlexAlign::Start;
    row.hover_surface = hover_fill(theme, theme.row_radius);
    return std::move(row)
        .with_intent(intents, Intent::OpenVideo{video_id})
        .with_label(std::move(label))
        .child(std::move(left))
        .child(std::move(right));
}

// A watched video the catalogue does not know yet: its address under a placeholder picture. It
// opens the watch page all the same, and asks for the video once it is scrolled into view.
Flex unknown_video_row(const Theme& theme, const IntentQueue& intents, const std::string& video_id) {
    const std::string address = shown_address(fmt::format("{}watch?v={}", k_site_canonical_prefix, video_id));
    std::vector<Text> lines;
    lines.push_back(text(address, 13).with_max_lines(k_title_lines));
    return video_row_of(theme, intents, video_id, "Open video: " + address, Thumbnail(video_id, 0), std::move(lines))
        .with_unknown(intents, UnknownRecord{UnknownRecord::Kind::Video, video_id});
}

// A row as wide as its parent that centres its one text.
Flex centred_line(Text line) {
    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    row.justify = FlexJustify::Center;
    return std::move(row).child(std::move(line));
}

// The left-aligned companion of centred_line, used so each heading line spans the fixed large-text
// width.
Flex full_width_line(Text line) {
    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    return std::move(row).child(std::move(line));
}

Flex large_queue_empty_state(const Theme& theme, float width) {
    // It uses the same id, queue_empty_state, as the empty state in queue, so either text size
    // exposes the block under that id.
    Flex block = Flex::column().with_id("queue_empty_state").with_padding(48);
    block.width = FlexSize::Px{width};
    block.gap = 12;
    block.align = FlexAlign::Center;
    block.justify = FlexJustify::Center;
    return std::move(block)
        .child(icon(Glyph::Notice, 40, theme.muted_text))
        .child(centred_line(text_with_id("queue_empty_title", "Queue empty", 18)))
        .child(centred_line(text_with_id("queue_empty_add", "Add from a video's watch page.", 13, theme.muted_text)))
        .child(
            centred_line(text_with_id("queue_empty_sync", "Sync needs a collaboration host.", 13, theme.muted_text)));
}

Flex queue_heading(const Theme& theme, size_t queued, float large_width) {
    Flex heading = Flex::column().with_id("queue_heading");
    heading.gap = 8;
    if (!is_large_text(theme)) {
        heading.width = FlexSize::Fill{};
        // Example: 1 gives "1 saved video"; 0 or 3 give "0 saved videos" or "3 saved videos".
        const std::string subtitle = fmt::format("{} saved video{}", queued, queued == 1 ? "" : "s");
        return std::move(heading)
            .child(page_header(theme, Glyph::Queue, "Shared queue", subtitle))
            .child(text("Shared membership; each person controls local playback order.", 13, theme.muted_text));
    }

    // Large text gives the heading the same fixed width as the large empty state, with one id for
    // each line.
    heading.width = FlexSize::Px{large_width};
    Flex title = Flex::row();
    title.gap = 10;
    title.align = FlexAlign::Center;
    title = std::move(title)
                .child(icon(Glyph::Queue, 22, theme.brand_accent))
                .child(text_with_id("queue_heading_title", "Shared queue", 21));
    return std::move(heading)
        .child(std::move(title))
        .child(
            full_width_line(text_with_id("queue_heading_count", fmt::format("{} saved", queued), 13, theme.muted_text)))
        .child(rule(1, 8))
        .child(full_width_line(text_with_id("queue_heading_membership", "Membership is shared.", 13, theme.muted_text)))
        .child(
            full_width_line(text_with_id("queue_heading_order", "Playback order stays local.", 13, theme.muted_text)));
}

}  // namespace

const std::string& shown_title(const Catalogue& catalogue, const Video& video) {
    // DeArrow titles show only when both the dearrow setting and its titles switch are on.
    return video.display_title(catalogue.settings.dearrow && catalogue.settings.dearrow_titles);
}

std::string meta_line(uint64_t views, std::string_view published) {
    return join_meta(format_audience(views, Audience::Views), published);
}

std::string video_key(const Catalogue& catalogue, const Video& video) {
    const Channel* channel = catalogue.find_channel(video.channel_id);
    // Only the newest history entry counts as watched last, matching the progress bar video_card
    // draws.
    const bool watched_last = !catalogue.history.empty() && catalogue.history.front() == video.id;
    // Every value a card or row draws is joined with the \x1f unit separator. These are the id,
    // shown title, creator id and name, meta line, thumbnail address, seed, duration, live flag,
    // watched-last flag, queue membership, avatar address and verified mark. Any change to what a
    // card shows therefore changes its key, and line_key joins these keys with \x1e.
    return fmt::format("{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}", video.id,
                       shown_title(catalogue, video), video.channel_id, video.channel_name, video_meta_line(video),
                       catalogue.thumbnail_for(video), video.seed, video.duration, video.live, watched_last,
                       catalogue.is_queued(video.id), channel ? channel->avatar_url : std::string(),
                       channel && channel->verified);
}

// ---- cards ----

Flex video_card(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                const std::optional<ImageStore>& images, const Video& video) {
    std::string title = shown_title(catalogue, video);
    Thumbnail thumbnail = video_thumbnail(catalogue, images, video, k_card_thumbnail_height);
    // Only the most recent history entry gets the fixed last-watched progress; older entries show
    // none.
    if (!catalogue.history.empty() && catalogue.history.front() == video.id)
        thumbnail.progress = k_last_watched_progress;
    // A count the source did not give is left out rather than shown as 0, and a live stream's
    // viewers are not views.
    std::string meta = video_meta_line(video);

    Flex card = Flex::column().with_padding(k_card_padding);
    card.gap = k_card_gap;
    card.hover_surface = hover_fill(theme, theme.card_radius);
    // The id "video_card_" plus the video id lets each card be found by its video; the label uses
    // the same shown title as the card text.
    return std::move(card)
        .with_id("video_card_" + video.id)
        .with_intent(intents, Intent::OpenVideo{video.id})
        .with_label("Open video: " + title)
        .child(std::move(thumbnail))
        .child(card_body(catalogue, theme, images, video, std::move(title), std::move(meta)));
}

std::vector<Flex> video_cards(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                              const std::optional<ImageStore>& images, std::span<const Video> videos) {
    std::vector<Flex> cards;
    cards.reserve(videos.size());
    for (const Video& video : videos) cards.push_back(video_card(catalogue, theme, intents, images, video));
    return cards;
}

// This overload dereferences each pointer, so every entry must be non-null.
std::vector<Flex> video_cards(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                              const std::optional<ImageStore>& images, std::span<const Video* const> videos) {
    std::vector<Flex> cards;
    cards.reserve(videos.size());
    for (const Video* video : videos) cards.push_back(video_card(catalogue, theme, intents, images, *video));
    return cards;
}

Flex card_grid(const Theme& theme, std::vector<Flex> cards, std::string id) {
    return grid_of(theme, std::move(cards)).with_id(std::move(id));
}

// The keys of a line's items, one after the other.
WindowedList::LineKey line_key(ItemKey key) {
    // An empty ItemKey gives an empty LineKey, so the list gets no line key at all.
    if (!key) return {};
    // Example: a line of items 3 and 4 gives key(3) + "\x1e" + key(4) + "\x1e"; key is moved into
    // the lambda, which keeps it alive with the list.
    return [key = std::move(key)](size_t first, size_t items) {
        std::string line;
        for (size_t i = first; i < first + items; ++i) line.append(key(i)).push_back('\x1e');
        return line;
    };
}

WindowedList windowed_rows(size_t count, float gap, ItemBuilder row, ItemKey key) {
    // The builder uses only the first index, so each line of this list is one row.
    return WindowedList(count,
                        [row = std::move(row)](size_t first, size_t) -> std::unique_ptr<mavo_ui::widget::Widget> {
                            return std::make_unique<Flex>(row(first));
                        })
        .with_gap(gap)
        .with_line_key(line_key(std::move(key)));
}

WindowedList windowed_grid(const Theme& theme, size_t count, ItemBuilder card, std::string id, ItemKey key) {
    const bool large = is_large_text(theme);
    // The column width scales with text but never shrinks below 300: at text scale 1.5 it is 450,
    // and at 0.8 it stays 300.
    const float column = k_grid_min_column * std::max(theme.text_scale, 1.0f);
    // Each line is a grid of its own with the grid's columns, so it lays out as that line of
    // the whole grid would.
    auto line = [theme, card = std::move(card)](size_t first,
                                                size_t items) -> std::unique_ptr<mavo_ui::widget::Widget> {
        std::vector<Flex> cards;
        cards.reserve(items);
        for (size_t i = first; i < first + items; ++i) cards.push_back(card(i));
        return std::make_unique<Flex>(grid_of(theme, std::move(cards)));
    };
    auto per_line = [large, column](float width) -> size_t {
        if (large) return 1;
        // Adding one gap to the width counts n columns and n - 1 gaps exactly. Example: width 960
        // at scale 1 gives floor(978 / 318) = 3 columns, and any width under one column still
        // gives 1.
        return size_t(std::max(1.0f, std::floor((width + k_grid_gap) / (column + k_grid_gap))));
    };
    return WindowedList(count, std::move(line))
        .with_gap(large ? k_large_grid_gap : k_grid_gap)
        .with_items_per_line(std::move(per_line))
        .with_id(std::move(id))
        .with_line_key(line_key(std::move(key)));
}

WindowedList windowed_video_grid(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                                 const std::optional<ImageStore>& images, std::vector<std::string> video_ids,
                                 std::string id) {
    const size_t count = video_ids.size();
    // The ids are shared by the card and key builders, so one copy serves both and lives as long
    // as the list.
    auto shared_ids = std::make_shared<const std::vector<std::string>>(std::move(video_ids));
    auto card = [&catalogue, theme, intents, images, ids = shared_ids](size_t index) {
        // The bounds check guards an index past the ids; an id no longer in the catalogue gives a
        // null video.
        const Video* video = index < ids->size() ? catalogue.find_video((*ids)[index]) : nullptr;
        // Gone from the catalogue since the page was built: the next build leaves it out.
        if (!video) return Flex::column();
        return video_card(catalogue, theme, intents, images, *video);
    };
    auto key = [&catalogue, ids = shared_ids](size_t index) {
        const Video* video = index < ids->size() ? catalogue.find_video((*ids)[index]) : nullptr;
        // A missing video gets an empty key, matching the empty column its card builder returns.
        return video ? video_key(catalogue, *video) : std::string();
    };
    return windowed_grid(theme, count, std::move(card), std::move(id), std::move(key));
}

std::vector<std::string> ids_of(std::span<const Video* const> videos) {
    std::vector<std::string> ids;
    ids.reserve(videos.size());
    // Every pointer must be non-null; the ids keep the order of videos.
    for (const Video* video : videos) ids.push_back(video->id);
    return ids;
}

std::vector<std::string> ids_of(std::span<const Video> videos) {
    std::vector<std::string> ids;
    ids.reserve(videos.size());
    for (const Video& video : videos) ids.push_back(video.id);
    return ids;
}

Flex video_grid(const Theme& theme, std::vector<Flex> cards) {
    // Every plain video grid carries the id "video_grid", the loading grid included.
    return card_grid(theme, std::move(cards), "video_grid");
}

Flex skeleton_block(const Theme& theme, FlexSize width, float height, float radius) {
    Flex block = Flex::row();
    block.width = width;
    block.height = FlexSize::Px{height};
    // A placeholder bar drawn in the control fill colour with the given corner radius.
    block.surface = filled_surface(theme.control_fill, radius);
    return block;
}

// Mirrors a card's layout: a thumbnail-height block, a 36 px circle standing for the avatar
// (radius 18), and three bars at 92%, 60% and 40% width.
Flex skeleton_card(const Theme& theme) {
    Flex bars = Flex::column();
    bars.grow = 1;
    bars.gap = 7;
    bars = std::move(bars)
               .child(skeleton_block(theme, FlexSize::Percent{0.92f}, 12, 4))
               .child(skeleton_block(theme, FlexSize::Percent{0.60f}, 11, 4))
               .child(skeleton_block(theme, FlexSize::Percent{0.40f}, 11, 4));

    Flex body = Flex::row();
    body.width = FlexSize::Fill{};
    body.gap = 10;
    body.align = FlexAlign::Start;
    body = std::move(body).child(skeleton_block(theme, FlexSize::Px{36}, 36, 18)).child(std::move(bars));

    Flex card = Flex::column().with_padding(k_card_padding);
    card.width = FlexSize::Fill{};
    card.gap = k_card_gap;
    return std::move(card)
        .child(skeleton_block(theme, FlexSize::Fill{}, k_card_thumbnail_height, theme.card_radius))
        .child(std::move(body));
}

Flex loading_grid(const Theme& theme, size_t count) {
    std::vector<Flex> cards;
    cards.reserve(count);
    for (size_t i = 0; i < count; ++i) cards.push_back(skeleton_card(theme));
    return video_grid(theme, std::move(cards));
}

// ---- rows and buttons ----

Flex video_row(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
               const std::optional<ImageStore>& images, const Video& video) {
    // The meta line is left out when empty, so a video without counts shows just title and
    // creator.
    const std::string meta = video_meta_line(video);
    std::vector<Text> lines;
    lines.push_back(text(shown_title(catalogue, video), 13).with_max_lines(k_title_lines));
    lines.push_back(text(video.channel_name, 12, theme.muted_text).with_max_lines(1));
    if (!meta.empty()) lines.push_back(text(meta, 11.5f, theme.muted_text).with_max_lines(1));
    // The row's picture height is set again by video_row_of, so the height passed here only has to
    // match it.
    return video_row_of(theme, intents, video.id, open_video_label(catalogue, video),
                        video_thumbnail(catalogue, images, video, k_row_thumbnail_height), std::move(lines));
}

Flex queue_button(const Catalogue& catalogue, const Theme& theme, std::string_view video_id) {
    // Membership changes through the registry's queue action for the video; the button carries
    // no intent of its own.
    const bool queued = catalogue.is_queued(video_id);
    const std::string label = queued ? "In queue" : "Add to queue";

    Flex button = Flex::row();
    button.padding = Padding{12, 8, 12, 8};
    button.gap = 6;
    button.align = FlexAlign::Center;
    Color foreground = theme.text;
    if (queued) {
        // The queued button is filled with the accent and draws its icon and text in the colour
        // paired with that fill; the other state is outlined on the control fill.
        const auto [fill, on_fill] = filled_colors(theme.accent);
        foreground = on_fill;
        button.surface = filled_surface(fill, theme.control_radius);
        button.hover_surface = filled_surface(theme.accent_hover, theme.control_radius);
    } else {
        const Border border{1, theme.border};
        button.surface = Surface{border, theme.control_radius, theme.control_fill};
        button.hover_surface = Surface{border, theme.control_radius, theme.hover_fill};
    }
    // Without a binding for the video the button still shows its state but triggers nothing.
    if (auto binding = actions::video_queue_binding(catalogue, video_id))
        button = std::move(button).with_binding(std::move(*binding));
    return std::move(button)
        .with_id("queue_btn_" + std::string(video_id))
        .with_label(label + ": shared watch queue")
        .child(icon(Glyph::Queue, 15, foreground))
        .child(text(label, 12.5f, foreground));
}

// ---- pages ----

Scrollable home(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                const std::optional<ImageStore>& images) {
    // Home shows the first of these that applies: the video grid when any video is known,
    // skeletons while loading, the refresh error, an offline notice, then a generic empty state.
    // Known videos win even while loading or after an error; the install notice shows above any of
    // them.
    Flex page = page_column(theme).child(page_header(theme, Glyph::Home, "Home", "Recent and popular"));
    if (catalogue.install_notice)
        page = std::move(page).child(
            empty_state(theme, "Installation incomplete", *catalogue.install_notice).with_id("install_notice"));
    if (!catalogue.videos.empty())
        page = std::move(page).child(windowed_video_grid(catalogue, theme, intents, images, ids_of(catalogue.videos)));
    else if (catalogue.home_loading)
        page = std::move(page).child(loading_grid(theme, k_home_skeletons));
    else if (catalogue.home_error)
        page = std::move(page).child(empty_state(theme, "Home refresh delayed", *catalogue.home_error));
    else if (fold_case(catalogue.source.label).find("offline") != std::string::npos)
        page = std::move(page).child(empty_state(
            theme, "You're offline",
            "Reconnect, then search or return Home to load videos. Your subscriptions and watch history remain "
            "available."));
    else
        page = std::move(page).child(empty_state(theme, "Nothing to show yet",
                                                 "Search for something, or check back when the trending feed loads."));
    return scroll_page(std::move(page));
}

Scrollable trending(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                    const std::optional<ImageStore>& images) {
    // Search results, related videos and creator uploads join the catalogue too; only the
    // trending answer's videos rank here.
    std::vector<const Video*> ranked;
    // Ids with no catalogue video are dropped; with no trending answer at all, every catalogue
    // video ranks.
    if (catalogue.trending_ids) {
        ranked.reserve(catalogue.trending_ids->size());
        for (const std::string& id : *catalogue.trending_ids)
            if (const Video* video = catalogue.find_video(id)) ranked.push_back(video);
    } else {
        ranked.reserve(catalogue.videos.size());
        for (const Video& video : catalogue.videos) ranked.push_back(&video);
    }
    // stable_sort keeps the trending answer's order, or the catalogue's, among videos with equal
    // view counts.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Video* a, const Video* b) { return a->views > b->views; });

    return scroll_page(page_column(theme)
                           .child(page_header(theme, Glyph::Trending, "Trending", "Most-watched right now"))
                           .child(windowed_video_grid(catalogue, theme, intents, images,
                                                      ids_of(std::span<const Video* const>(ranked)))));
}

Scrollable subscriptions(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                         const std::optional<ImageStore>& images) {
    // The chips wrap onto lines of as many as fit, as a wrapping row of them would.
    // Every subscription shows, known or not; the known ones by the name the catalogue has now.
    const bool read = catalogue.subscriptions_view_made() ||
                      (catalogue.subscriptions_view_reads_left() <= k_subscription_reads_with_page &&
                       catalogue.make_subscriptions_view(k_subscription_reads_with_page));
    // The strip's item count; each line asks for first_subscribed_creators(first + items) and
    // stops at what it returns, so a line can hold fewer chips than this count promises.
    const size_t chip_count = catalogue.subscribed_creators_at_most();
    auto chip_line = [&catalogue, theme, intents, images](size_t first,
                                                          size_t items) -> std::unique_ptr<mavo_ui::widget::Widget> {
        const std::span<const SubscribedCreator> creators = catalogue.first_subscribed_creators(first + items);
        Flex line = Flex::row();
        line.width = FlexSize::Fill{};
        line.gap = k_chip_gap;
        for (size_t i = first; i < first + items && i < creators.size(); ++i) {
            const SubscribedCreator& creator = creators[i];
            // Only entries marked known are looked up; an unknown one shows its key as an address
            // and builds a chip that asks for the creator.
            const Channel* channel = creator.known ? catalogue.find_channel(creator.key) : nullptr;
            const std::string name = channel ? channel->name : shown_address(creator.key);
            line = std::move(line).child(
                creator_chip(catalogue, theme, intents, images, creator.key, name, channel != nullptr));
        }
        return std::make_unique<Flex>(std::move(line));
    };
    WindowedList strip =
        WindowedList(chip_count, std::move(chip_line))
            .with_gap(k_chip_gap)
            .with_items_per_line([](float width) {
                // Example: width 600 gives floor((600 + 18) / (96 + 18)) = floor(5.42) = 5 chips a
                // line, and at least one chip on any width.
                return size_t(std::max(1.0f, std::floor((width + k_chip_gap) / (k_chip_width + k_chip_gap))));
            })
            .with_id("creator_strip")
            .with_line_key([&catalogue](size_t first, size_t items) {
                const std::span<const SubscribedCreator> creators = catalogue.first_subscribed_creators(first + items);
                std::string key;
                for (size_t i = first; i < first + items && i < creators.size(); ++i) {
                    const Channel* channel = creators[i].known ? catalogue.find_channel(creators[i].key) : nullptr;
                    // The key joins each creator's key, name and avatar address, so a line changes
                    // when a creator becomes known or its picture arrives.
                    key += fmt::format("{}\x1f{}\x1f{}\x1e", creators[i].key, channel ? channel->name : "",
                                       channel ? channel->avatar_url : "");
                }
                return key;
            });

    // Until every subscription is read the uploads are not known; they lie below the creators of
    // so long a library anyway.
    const std::vector<const Video*> latest = read ? catalogue.subscribed_videos() : std::vector<const Video*>();
    Flex page = page_column(theme)
                    .child(page_header(theme, Glyph::Subscriptions, "Subscriptions",
                                       fmt::format("{} channels", catalogue.subscriptions.size())))
                    .child(std::move(strip))
                    .child(section_hairline(theme))
                    .child(text("Latest from your subscriptions", 16));
    // Before the view is read the page ends at the section title, so no empty state claims there
    // are no uploads.
    if (!read) return scroll_page(std::move(page));
    // With subscriptions but none of their uploads known yet (a device just brought them), the
    // page does not claim there are none.
    if (latest.empty() && catalogue.subscriptions.empty() && catalogue.library_loading)
        page = std::move(page).child(empty_state(theme, "Loading subscriptions…", "Reading your library."));
    else if (latest.empty() && catalogue.subscriptions.empty())
        page = std::move(page).child(
            empty_state(theme, "No subscriptions yet", "Subscribe to channels and their latest uploads land here."));
    else if (latest.empty())
        page = std::move(page).child(
            empty_state(theme, "No uploads yet", "The latest uploads of your channels show up here as they load."));
    else
        page = std::move(page).child(
            windowed_video_grid(catalogue, theme, intents, images, ids_of(std::span<const Video* const>(latest))));
    return scroll_page(std::move(page));
}

Scrollable history(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                   const std::optional<ImageStore>& images) {
    Flex list = Flex::column();
    list.width = FlexSize::Fill{};
    list.gap = theme.cluster_gap;
    // Every entry shows: a video the catalogue does not know yet by its address.
    if (catalogue.history.empty() && catalogue.history_loading)
        list = std::move(list).child(empty_state(theme, "Loading watch history…", "Reading your history."));
    else if (catalogue.history.empty())
        list = std::move(list).child(empty_state(theme, "Nothing watched yet", "Videos you watch show up here."));
    else
        list = std::move(list).child(windowed_rows(
                                         catalogue.history.size(), theme.cluster_gap,
                                         [&catalogue, theme, intents, images](size_t index) {
                                             // The history changed since the page was built: the next build
                                             // shows it.
                                             if (index >= catalogue.history.size()) return Flex::row();
                                             // Known videos get the full row, and an id the
                                             // catalogue lacks gets the address row that asks for
                                             // it.
                                             const std::string& id = catalogue.history[index];
                                             if (const Video* video = catalogue.find_video(id))
                                                 return video_row(catalogue, theme, intents, images, *video);
                                             return unknown_video_row(theme, intents, id);
                                         },
                                         [&catalogue](size_t index) {
                                             if (index >= catalogue.history.size()) return std::string();
                                             const std::string& id = catalogue.history[index];
                                             if (const Video* video = catalogue.find_video(id))
                                                 return video_key(catalogue, *video);
                                             // An unknown entry's key is built from its id alone,
                                             // so the row's key changes once the video becomes
                                             // known.
                                             return "unknown\x1f" + id;
                                         })
                                         .with_id("history_list"));
    // The notice text shows either way; history_recovery_needed only picks the title.
    if (catalogue.history_notice)
        list = std::move(list).child(
            empty_state(theme, catalogue.history_recovery_needed ? "History recovery needed" : "History not saved",
                        *catalogue.history_notice));

    Flex header_holder = Flex::row();
    header_holder.grow = 1;
    header_holder = std::move(header_holder)
                        .child(page_header(theme, Glyph::History, "Watch history",
                                           "Private to this profile — syncs across your devices"));

    Flex header = Flex::row();
    header.width = FlexSize::Fill{};
    header.gap = 12;
    header.align = FlexAlign::Center;
    header = std::move(header)
                 .child(std::move(header_holder))
                 .child_if(!catalogue.history.empty(),
                           pill_button(theme, intents, "Clear history", Glyph::Clear, Intent::ClearHistory{}, false));

    Flex page = page_column(theme);
    // The History page is capped at 820 px wide, unlike the full-width feed pages.
    page.max_width = k_history_max_width;
    page = std::move(page).child(std::move(header));
    // The store let older watches go to keep its file within its size limit.
    if (catalogue.history_kept)
        page = std::move(page).child(full_width_line(text_with_id(
            "history_kept",
            fmt::format("This profile keeps your newest {} watches; older ones no longer fit in its history file.",
                        with_thousands(*catalogue.history_kept)),
            13, theme.muted_text)));
    return scroll_page(std::move(page).child(std::move(list)));
}

namespace {

// The queued videos the catalogue knows, in the queue's order. A long queue of videos not yet
// known is not walked: the known videos are looked up in it instead, so a build costs the smaller.
std::vector<const Video*> queued_videos(const Catalogue& catalogue) {
    std::vector<const Video*> known;
    // Walks whichever side is smaller. Example: a 5-entry queue over 200 known videos takes 5
    // lookups; a 10,000-entry queue over 200 videos walks the 200 videos and asks each one for its
    // queue position.
    if (catalogue.queue.size() <= catalogue.videos.size()) {
        for (const std::string& id : catalogue.queue)
            if (const Video* video = catalogue.find_video(id)) known.push_back(video);
        return known;
    }
    std::vector<std::pair<size_t, const Video*>> placed;
    for (const Video& video : catalogue.videos)
        if (catalogue.find_video(video.id) == &video)
            if (const std::optional<size_t> at = catalogue.queue.position(video.id)) placed.emplace_back(*at, &video);
    // Sorting by queue position restores the queue's order, which the walk over the videos lost.
    std::ranges::sort(placed, {}, &std::pair<size_t, const Video*>::first);
    known.reserve(placed.size());
    for (const auto& [at, video] : placed) known.push_back(video);
    return known;
}

}  // namespace

Scrollable queue(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                 const std::optional<ImageStore>& images, float content_width) {
    const std::vector<const Video*> resolved = queued_videos(catalogue);
    // missing counts queue entries with no known video and is reported below the list.
    const size_t missing = catalogue.queue.size() - resolved.size();
    // Example: content width 700 gives 636; 2000 is clamped to 920; anything under 65 still gives
    // 1.
    const float large_width = std::clamp(content_width - k_queue_large_margin, 1.0f, k_queue_max_width);

    Flex list = Flex::column();
    list.width = FlexSize::Fill{};
    list.gap = 10;
    // Loading shows only while the queue itself is empty; a queue of ids not yet known shows the
    // empty state plus the missing count instead.
    if (resolved.empty() && catalogue.queue.empty() && catalogue.library_loading) {
        list = std::move(list).child(empty_state(theme, "Loading your queue…", "Reading your library."));
    } else if (resolved.empty()) {
        if (is_large_text(theme))
            list = std::move(list).child(large_queue_empty_state(theme, large_width));
        else
            list = std::move(list).child(
                empty_state(theme, "Your shared queue is empty",
                            "Add a video from its watch page. Queue membership syncs with collaborators when a "
                            "collaboration host is available.")
                    .with_id("queue_empty_state"));
    }
    if (!resolved.empty()) {
        // One copy of the ids for both the rows and their keys.
        auto shown = std::make_shared<const std::vector<std::string>>(ids_of(resolved));
        list = std::move(list).child(windowed_rows(
                                         resolved.size(), 10,
                                         [&catalogue, theme, intents, images, shown](size_t index) {
                                             const std::vector<std::string>& ids = *shown;
                                             const Video* video =
                                                 index < ids.size() ? catalogue.find_video(ids[index]) : nullptr;
                                             // A video gone since the page was built shows as an
                                             // empty column, matching its empty key.
                                             if (!video) return Flex::column();
                                             Flex entry = Flex::column();
                                             entry.width = FlexSize::Fill{};
                                             entry.gap = 8;
                                             return std::move(entry)
                                                 .child(video_row(catalogue, theme, intents, images, *video))
                                                 .child(queue_button(catalogue, theme, video->id));
                                         },
                                         [&catalogue, shown](size_t index) {
                                             const std::vector<std::string>& ids = *shown;
                                             const Video* video =
                                                 index < ids.size() ? catalogue.find_video(ids[index]) : nullptr;
                                             return video ? video_key(catalogue, *video) : std::string();
                                         })
                                         .with_id("queue_list"));
    }
    if (missing > 0)
        list = std::move(list).child(
            text(fmt::format("{} queued item(s) need metadata before they can be shown.", missing), 12.5f,
                 theme.muted_text));
    if (catalogue.library_notice)
        list = std::move(list).child(
            empty_state(theme, "Library not saved", *catalogue.library_notice).with_id("library_notice"));

    Flex page = Flex::column().with_id("queue_page").with_padding(k_queue_page_padding);
    page.width = FlexSize::Fill{};
    page.gap = 18;
    page.max_width = k_queue_max_width;
    // The heading counts the whole queue, so entries still waiting for metadata are included.
    return scroll_page(
        std::move(page).child(queue_heading(theme, catalogue.queue.size(), large_width)).child(std::move(list)));
}

}  // namespace reko::screens
