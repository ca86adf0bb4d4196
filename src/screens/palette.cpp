/*
 * Builds the action palette overlay and the search that fills it. `palette_results` scans
 * catalogue videos in order for the query in title, creator name or category, stopping at
 * `k_palette_entry_limit`, then `append_creators` spends whatever room is left on the first
 * catalogue creators. `action_palette` builds nothing unless `catalogue.palette_open` is set.
 * Otherwise it returns a full-window scrim carrying `ClosePalette`, around a card carrying
 * `OpenPalette` that stacks the query row, a hairline and `results_column`. `results_column`
 * reruns the search on `catalogue.palette_text` for every build and shows at most
 * `k_palette_rows_shown` rows, each queuing `OpenSearchResult` with its entry's deep link.
 */
#include "screens/palette.h"

#include <algorithm>

#include <fmt/format.h>

#include "model/text_format.h"
#include "platform/base/text.h"
#include "platform/ui/draw/chrome.h"
#include "platform/ui/widget/text_input.h"

namespace reko::screens {

namespace {

using mavo_ui::widget::text_input::InputKind;
using mavo_ui::widget::text_input::TextInput;
using widgets::Border;
using widgets::FlexAlign;
using widgets::FlexJustify;
using widgets::flex::Padding;

// `result_row` compares an entry's kind against `k_channel_kind` to choose the creator layout;
// entries keep views of these literals, which live for the whole program.
constexpr std::string_view k_video_kind = "reko.video";
constexpr std::string_view k_channel_kind = "reko.channel";

constexpr float k_query_row_height = 46;
constexpr float k_input_text_size = 16;
constexpr float k_tile_side = 34;
constexpr float k_card_width_share = 0.94f;
constexpr float k_card_max_width = 560;
constexpr float k_scrim_top = 96;
constexpr uint8_t k_scrim_alpha = 140;

// Community titles apply only when both DeArrow switches are on; the result is handed to
// `display_title` for every video entry.
bool community_titles_on(const Catalogue& catalogue) {
    return catalogue.settings.dearrow && catalogue.settings.dearrow_titles;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether the lower-cased haystack contains the already lower-cased needle. ASCII text, the
// usual case, is compared in place without a lower-cased copy.
bool lowered_contains(std::string_view haystack, std::string_view needle) {
    // A non-ASCII haystack is lowered whole and searched with `find`; the needle must already be
    // lowered by the caller in either branch.
    if (!is_ascii(haystack)) return mavo::text::to_lower(haystack).find(needle) != std::string::npos;
    if (needle.size() > haystack.size()) return false;
    // The needle must be non-empty: `palette_results` returns early on an empty trimmed query
    // before any call reaches here.
    const char first = needle.front();
    // Each start whose lowered byte equals the needle's first is extended byte by byte. Example:
    // haystack "ReKo", needle "ko": at i=2 'K' lowers to 'k', j=1 matches 'o', j reaches 2, so
    // true.
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (ascii_lower(haystack[i]) != first) continue;
        size_t j = 1;
        while (j < needle.size() && ascii_lower(haystack[i + j]) == needle[j]) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

std::string trimmed(std::string_view query) { return std::string(mavo::text::trim(query)); }

// Creator entries after `video_count` video entries: only the first creators the room left
// allows are looked at, matched or not.
void append_creators(const Catalogue& catalogue, std::string_view query, std::vector<PaletteEntry>& entries) {
    // The room left after the videos; the `min` keeps the subtraction from wrapping below zero.
    // Example: 47 video entries leave a budget of 3, so only `channels[0..2]` are looked at, even
    // if none of them match.
    const size_t budget = k_palette_entry_limit - std::min(entries.size(), k_palette_entry_limit);
    const std::string needle = mavo::text::to_lower(query);
    const size_t examined = std::min(budget, catalogue.channels.size());
    for (size_t i = 0; i < examined; ++i) {
        const Channel& creator = catalogue.channels[i];
        if (!lowered_contains(creator.name, needle) && !lowered_contains(creator.handle, needle)) continue;
        entries.push_back(PaletteEntry{creator.name, creator.handle, channel_deep_link(creator.id), k_channel_kind, 0});
    }
    if (entries.size() > k_palette_entry_limit) entries.resize(k_palette_entry_limit);
}

// ---- overlay ----

Flex query_row(const Theme& theme, const mavo_ui::widget::LocalState& palette_text) {
    // Autofocus puts typing straight into the field as soon as the palette opens.
    TextInput input =
        TextInput::from_state(palette_text).with_id("palette_input").with_placeholder("Search videos and channels…");
    input.kind = InputKind::Search;
    input.size = k_input_text_size;
    input.autofocus = true;
    input.takes_enter = true;

    Flex field = Flex::row();
    field.grow = 1;
    field = std::move(field).child(std::move(input));

    Flex hint = Flex::row();
    hint.padding = Padding{7, 3, 7, 3};
    hint.surface = chip_surface(theme);
    // The shortcut chip is a label only; no intent is attached to it.
    hint = std::move(hint).child(text("Ctrl K", 11, theme.muted_text));

    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    row.height = FlexSize::Px{k_query_row_height};
    row.padding = Padding{14, 0, 14, 0};
    row.gap = 10;
    row.align = FlexAlign::Center;
    row.surface = Surface{Border{1, theme.field_border}, theme.row_radius, theme.control_fill};
    return std::move(row)
        .child(icon(Glyph::Search, 18, theme.brand_accent))
        .child(std::move(field))
        .child(std::move(hint));
}

Flex centred_message(const Theme& theme, std::string message) {
    Flex column = Flex::column().with_padding(20);
    column.width = FlexSize::Fill{};
    column.align = FlexAlign::Center;
    return std::move(column).child(text(std::move(message), 13, theme.muted_text));
}

// `index` makes each row's id distinct, from `palette_row_0` up to `palette_row_7`.
Flex result_row(const Theme& theme, const IntentQueue& intents, const PaletteEntry& entry, size_t index) {
    const bool creator = entry.kind == k_channel_kind;

    Flex tile = Flex::row();
    tile.width = FlexSize::Px{k_tile_side};
    tile.height = FlexSize::Px{k_tile_side};
    tile.align = FlexAlign::Center;
    tile.justify = FlexJustify::Center;
    tile.surface = chip_surface(theme);
    tile = std::move(tile).child(icon(creator ? Glyph::Subscriptions : Glyph::Play, 16, theme.muted_text));

    // Example second lines: "Channel · @handle" for a creator, "Ada · " followed by the formatted
    // duration for a video.
    const std::string second =
        creator ? "Channel · " + entry.subtitle : entry.subtitle + " · " + format_duration(entry.duration);
    Flex words = Flex::column();
    words.grow = 1;
    words.gap = 2;
    words = std::move(words)
                .child(text(entry.title, 14).with_max_lines(1))
                .child(text(second, 12, theme.muted_text).with_max_lines(1));

    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    row.padding = Padding{12, 9, 12, 9};
    row.gap = 12;
    row.align = FlexAlign::Center;
    row.hover_surface = filled_surface(theme.hover_fill, theme.row_radius);
    return std::move(row)
        .with_id(fmt::format("palette_row_{}", index))
        .with_intent(intents, Intent::OpenSearchResult{entry.link})
        .with_label("Open search result: " + entry.title)
        .child(std::move(tile))
        .child(std::move(words))
        .child(icon(Glyph::Share, 14, theme.muted_text));
}

Flex results_column(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents) {
    Flex column = Flex::column();
    column.width = FlexSize::Fill{};
    column.gap = 2;
    // The query is read from `catalogue.palette_text`, not from the input's `LocalState`, so the
    // rows follow whatever the model holds.
    const std::string query = trimmed(catalogue.palette_text);
    if (query.empty()) return std::move(column).child(centred_message(theme, "Type to search across Reko"));
    const std::vector<PaletteEntry> entries = palette_results(catalogue, query);
    if (entries.empty()) return std::move(column).child(centred_message(theme, "No matches"));
    // Up to 50 entries may come back, but only the first 8 become rows.
    const size_t shown = std::min(entries.size(), k_palette_rows_shown);
    for (size_t i = 0; i < shown; ++i) column = std::move(column).child(result_row(theme, intents, entries[i], i));
    return column;
}

}  // namespace

// The title follows the community-title choice; the link opens the watch page for the video's id.
PaletteEntry palette_video_entry(const Video& video, bool community_title) {
    return PaletteEntry{video.display_title(community_title), video.channel_name, watch_deep_link(video.id),
                        k_video_kind, video.duration};
}

std::vector<PaletteEntry> palette_results(const Catalogue& catalogue, std::string_view query) {
    const std::string cut = trimmed(query);
    if (cut.empty()) return {};
    // The rule of the model's own search: the lower-cased query inside the lower-cased title,
    // creator name or category, in catalogue order.
    const std::string needle = mavo::text::fold_case(cut);
    const bool community = community_titles_on(catalogue);
    std::vector<PaletteEntry> entries;
    for (const Video& video : catalogue.videos) {
        // The limit is checked before matching, so the video list stops at exactly 50 and leaves
        // no room for creators.
        if (entries.size() == k_palette_entry_limit) break;
        if (lowered_contains(video.title, needle) || lowered_contains(video.channel_name, needle) ||
            lowered_contains(video.category, needle))
            entries.push_back(palette_video_entry(video, community));
    }
    // Creators get the trimmed but unlowered query; `append_creators` lowers it itself.
    append_creators(catalogue, cut, entries);
    return entries;
}

std::optional<Flex> action_palette(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                                   const mavo_ui::widget::LocalState& palette_text) {
    // A closed palette yields no widget at all, so nothing of it is laid out or hit-tested.
    if (!catalogue.palette_open) return std::nullopt;

    const Color panel = mavo_ui::chrome::shell::panel_ground(theme);
    Flex card = Flex::column().with_padding(14);
    card.width = FlexSize::Percent{k_card_width_share};
    card.max_width = k_card_max_width;
    card.gap = 10;
    card.surface = Surface{Border{1, mavo_ui::chrome::shell::panel_border(theme)}, theme.card_radius, panel};
    // The card carries its own `OpenPalette` intent, distinct from the scrim's `ClosePalette`
    // around it.
    card = std::move(card)
               .with_id("palette_card")
               .with_intent(intents, Intent::OpenPalette{})
               .with_label("Action search dialog")
               .child(query_row(theme, palette_text))
               .child(hairline(panel))
               .child(results_column(catalogue, theme, intents));

    Flex scrim = Flex::column();
    scrim.width = FlexSize::Fill{};
    scrim.height = FlexSize::Fill{};
    // The card sits 96 px below the window's top, centred across the width.
    scrim.padding = Padding{0, k_scrim_top, 0, 0};
    scrim.align = FlexAlign::Center;
    // No border and no radius: plain black at alpha 140 of 255 dims the page beneath.
    scrim.surface = Surface{std::nullopt, 0, Color::black().with_alpha8(k_scrim_alpha)};
    return std::move(scrim)
        .with_id("palette_scrim")
        .with_intent(intents, Intent::ClosePalette{})
        .with_label("Close action search")
        .child(std::move(card));
}

}  // namespace reko::screens
