/*
 * Builds a creator's page: a banner, a header with avatar, name, subtitle, description and
 * subscribe toggle, then the creator's uploads in a windowed grid. Everything is read from the
 * catalogue at build time, and the subscribe intent carries the state shown when the page was
 * built. A failure recorded for the channel in channel_trouble changes the page in two places. It
 * picks the wording when the creator is missing, and it explains an empty or partial upload list
 * without hiding what is known.
 */
#include "screens/creator.h"

#include "model/text_format.h"
#include "screens/feed.h"
#include "screens/stacked_page.h"
#include "widgets/image_box.h"

namespace reko::screens {

namespace {

using widgets::FlexAlign;
using widgets::ImageBox;
using widgets::flex::Padding;

constexpr float k_header_avatar = 86;

Flex subscribe_button(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                      const Channel& creator) {
    // The toggle intent pairs the creator id with the subscribed state read now, so handling it
    // can tell which way to switch; the two pills differ in label, glyph and the final pill_button
    // flag.
    const bool subscribed = catalogue.is_subscribed(creator.id);
    const Intent toggle = Intent::ToggleSubscription{creator.id, subscribed};
    if (subscribed) return pill_button(theme, intents, "Subscribed", Glyph::Subscribed, toggle, false);
    return pill_button(theme, intents, "Subscribe", Glyph::None, toggle, true);
}

Flex header(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
            const std::optional<ImageStore>& images, const Channel& creator) {
    Flex details = Flex::column();
    details.grow = 1;
    details.gap = 5;
    // details grows into whatever width the fixed 86 px avatar and the button leave in the row,
    // and the subtitle is cut to one line.
    details = std::move(details)
                  .child(creator_name_row(theme, creator, 26, 18, 8))
                  .child(text(creator_header_subtitle(creator), 13.5f, theme.muted_text).with_max_lines(1))
                  .child(text(creator.description, 13, theme.muted_text));

    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    row.gap = 18;
    row.align = FlexAlign::Center;
    return std::move(row)
        .child(channel_avatar(images, catalogue, creator.id, creator.name, k_header_avatar))
        .child(std::move(details))
        .child(subscribe_button(catalogue, theme, intents, creator));
}

}  // namespace

std::string creator_header_subtitle(const Channel& channel) {
    // Example: handle "@cook" and a formatted count of "1.2M subscribers" give "@cook  •  1.2M
    // subscribers"; with no formatted count the handle alone; with no handle the count alone or an
    // empty string.
    const std::optional<std::string> subscribers = format_subscribers(channel.subscribers);
    // A creator without a handle of its own shows no id in its place.
    if (!has_handle(channel)) return subscribers.value_or(std::string());
    return subscribers ? channel.handle + "  •  " + *subscribers : channel.handle;
}

Flex creator_name_row(const Theme& theme, const Channel& channel, float name_size, float mark_size, float gap) {
    // Shared with other screens through the header; the sizes and gap come from the caller, here
    // 26, 18 and 8.
    Flex row = Flex::row();
    row.gap = gap;
    row.align = FlexAlign::Center;
    return std::move(row)
        .child(text(channel.name, name_size).with_max_lines(k_title_lines))
        .child_if(channel.verified, icon(Glyph::Verified, mark_size, theme.muted_text));
}

Scrollable channel(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                   const std::optional<ImageStore>& images, std::string_view channel_id) {
    const Channel* creator = catalogue.find_channel(channel_id);
    // channel_trouble is keyed by channel id, and only an entry whose failed flag is set counts;
    // failed points into the catalogue and is used only during this build.
    auto trouble = catalogue.channel_trouble.find(std::string(channel_id));
    const PageTrouble* failed =
        trouble != catalogue.channel_trouble.end() && trouble->second.failed ? &trouble->second : nullptr;
    // With no creator record the page is one empty state: "unavailable" with the failure's text
    // when a failure is recorded, otherwise "not found" with no body.
    if (!creator) {
        return scroll_page(Flex::column().with_padding(24).child(
            empty_state(theme, failed ? "Channel unavailable" : "Channel not found",
                        failed ? unavailable_text(*failed) : std::string())));
    }

    Flex page = Flex::column().with_padding(theme.page_padding);
    page.width = FlexSize::Fill{};
    page.gap = 18;
    // Uploads are looked up once and used both to choose the branch below and to fill the grid.
    const auto uploads = catalogue.channel_uploads(channel_id);
    page =
        std::move(page)
            .child(ImageBox(creator->seed, k_banner_height, theme.card_radius).with_source(images, creator->banner_url))
            .child(header(catalogue, theme, intents, images, *creator))
            .child(section_hairline(theme))
            .child(text("Videos", 16));
    // What is known of the creator stays; the list says why there is nothing more, and above the
    // videos already known that the creator's own list could not be read.
    if (uploads.empty() && failed) {
        page = std::move(page).child(empty_state(theme, "Videos unavailable", unavailable_text(*failed)));
    } else {
        // Known uploads still show under this note, so a failed read never hides videos already in
        // the catalogue.
        if (failed) {
            page = std::move(page).child(
                text(unavailable_text(*failed, "The creator's list of videos"), 13, theme.muted_text)
                    .with_id("creator_trouble"));
        }
        // The grid keeps ids rather than pointers and finds each video again when a line is built.
        page = std::move(page).child(windowed_video_grid(catalogue, theme, intents, images, ids_of(uploads)));
    }
    return stacked_scroll_page(std::move(page));
}

}  // namespace reko::screens
