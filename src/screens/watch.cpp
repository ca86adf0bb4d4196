/*
 * Builds the watch page: a player stage sized from the window, then a body holding the video's
 * details and comments, with an Up next list beside them or below them. `watch` looks up the
 * video, hands the player its SponsorBlock marks and its resolution menu entry, and then stacks
 * `player_area` over `body`. Each helper in the anonymous namespace builds one part from the
 * `Catalogue` and its `Settings`, and binds intents to the `IntentQueue` for the user's actions.
 * Trouble records in the catalogue put a stated reason where content is missing, in place of
 * made-up counts or borrowed suggestions.
 */
#include "screens/watch.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "model/text_format.h"
#include "platform/ui/format.h"
#include "screens/feed.h"
#include "widgets/controls.h"

namespace reko::screens {

namespace {

using widgets::Border;
using widgets::FlexAlign;
using widgets::FlexJustify;
using widgets::PlayerHost;
using widgets::flex::Padding;

// The player takes at most this share of the available height; `player_size` turns that height
// into a width through 16:9.
constexpr float k_player_height_share = 0.65f;
// These two constants inset the floating skip button from the stage's bottom and right edges.
constexpr float k_skip_above_bottom = 52;
constexpr float k_skip_from_right = 16;
constexpr float k_body_padding = 20;
constexpr float k_body_gap = 24;
constexpr float k_creator_avatar = 48;

const Color k_white = Color::white();
constexpr std::string_view k_no_stream_title = "This video can't be played";
constexpr std::string_view k_no_stream_body = "No playable stream was found for it.";
constexpr std::string_view k_offline_player_title = "Playback needs the live catalogue";
constexpr std::string_view k_offline_player_body =
    "This offline window shows sample data; start Reko without switches to watch.";

// A full-width column; most sections of the page start from this.
Flex fill_column(float gap = 0) {
    Flex column = Flex::column();
    column.width = FlexSize::Fill{};
    column.gap = gap;
    return column;
}

// A row with its children centred on the cross axis, full width only when `fill` is set.
Flex centred_row(float gap, bool fill) {
    Flex row = Flex::row();
    if (fill) row.width = FlexSize::Fill{};
    row.gap = gap;
    row.align = FlexAlign::Center;
    return row;
}

// ---- player ----

Flex skip_button(const Theme& theme, const IntentQueue& intents, const Segment& segment) {
    // The same label is the visible text and the accessible label.
    const std::string label = fmt::format("Skip {}", sponsor_category_label(segment.category));
    Flex button = centred_row(6, false);
    button.padding = Padding{13, 8, 13, 8};
    button.surface = Surface{Border{1, k_white.with_alpha8(40)}, theme.control_radius, Color::black().with_alpha8(200)};
    button.hover_surface = Surface{std::nullopt, theme.control_radius, theme.brand_accent};
    // The intent carries the segment's end time, the point that the skip moves playback to.
    return std::move(button)
        .with_id("sb_skip_btn")
        .with_intent(intents, Intent::SkipSegment{segment.end})
        .with_label(label)
        .child(text(label, 13, k_white))
        .child(icon(Glyph::Skip, 14, k_white));
}

// What stands in the player's place when there is nothing for it to play.
Flex player_notice(const Theme& theme, std::string title, std::string body) {
    Flex panel = Flex::column().with_id("player_notice");
    panel.width = FlexSize::Fill{};
    panel.height = FlexSize::Fill{};
    panel.align = FlexAlign::Center;
    panel.justify = FlexJustify::Center;
    panel.gap = 8;
    panel.padding = Padding{24, 24, 24, 24};
    panel.surface = filled_surface(Color::black(), theme.card_radius);
    return std::move(panel)
        .child(text(std::move(title), 17, k_white).with_weight(mavo_ui::FontWeight::Semibold))
        .child(text(std::move(body), 13, theme.muted_text));
}

// Fills a fixed-size stage with the player or a notice, then centres that stage in a full-width
// area. `marked` only tags the area with an id when sponsor marks exist.
Flex player_area(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents, const Video& video,
                 float content_width, float available_height, const widgets::SharedPlayer& player, bool marked) {
    const auto [width, height] = player_size(content_width, available_height);
    Flex stage = Flex::column();
    stage.width = FlexSize::Px{width};
    stage.height = FlexSize::Px{height};
    // Nothing is loaded when there is no player at all, or when the player sits in the Idle state.
    const bool nothing_loaded = !player || player->playback_state() == media::engine::PlaybackState::Idle;
    // The order of these branches sets precedence: a video known to be unplayable always shows its
    // notice, even when live; an offline catalogue shows its notice only until something loads;
    // with no player and no notice, the stage stays empty.
    if (catalogue.unplayable_video == video.id)
        stage =
            std::move(stage).child(player_notice(theme, std::string(k_no_stream_title), std::string(k_no_stream_body)));
    else if (!catalogue.source.live && nothing_loaded)
        stage = std::move(stage).child(
            player_notice(theme, std::string(k_offline_player_title), std::string(k_offline_player_body)));
    else if (player)
        stage = std::move(stage).child(PlayerHost(player, height));

    // The skip button appears only while `shown_segment` returns a segment for the current
    // position under the current settings.
    if (const Segment* shown =
            widgets::player_host::shown_segment(video.sponsor, catalogue.settings, catalogue.position)) {
        Flex overlay = Flex::column();
        // The overlay floats over the stage at full size; End alignment and justification push the
        // button into the bottom-right corner, inside the padding.
        overlay.floating = true;
        overlay.width = FlexSize::Fill{};
        overlay.height = FlexSize::Fill{};
        overlay.padding = Padding{0, 0, k_skip_from_right, k_skip_above_bottom};
        overlay.align = FlexAlign::End;
        overlay.justify = FlexJustify::End;
        stage = std::move(stage).child(std::move(overlay).child(skip_button(theme, intents, *shown)));
    }

    Flex centring = Flex::row();
    centring.width = FlexSize::Fill{};
    centring.justify = FlexJustify::Center;

    Flex area = fill_column();
    if (marked) area = std::move(area).with_id("sb_timeline");
    return std::move(area).child(std::move(centring).child(std::move(stage)));
}

// ---- main column ----

Flex notices(const Catalogue& catalogue, const Theme& theme) {
    Flex list = fill_column(6).with_id("notices");
    // At most `k_watch_notices_shown` notices are drawn, however many the catalogue holds, and
    // each is capped at three lines.
    const size_t shown = std::min(catalogue.notices.size(), k_watch_notices_shown);
    for (size_t i = 0; i < shown; ++i) {
        Flex row = centred_row(8, true);
        row.padding = Padding{12, 8, 12, 8};
        row.surface = chip_surface(theme);
        list = std::move(list).child(std::move(row)
                                         .child(icon(Glyph::Skip, 14, theme.brand_accent))
                                         .child(text(catalogue.notices[i], 12.5f, theme.text).with_max_lines(3)));
    }
    return list;
}

Flex dislike_pill(const Catalogue& catalogue, const Theme& theme, std::string_view video_id) {
    // An absent count shows a dash rather than 0.
    const auto count = catalogue.dislike_count(video_id);
    Flex pill = centred_row(theme.cluster_gap, false);
    pill.padding = Padding{theme.gutter, 9, theme.gutter, 9};
    pill.surface = chip_surface(theme);
    return std::move(pill)
        .with_id("dislike_pill")
        .child(icon(Glyph::Dislike, 16, theme.text))
        .child(text(count ? mavo_ui::format::compact_count(*count) : "—", 14, theme.text));
}

// The like count, or only the word where the site gives none (hidden by the creator, worded in a
// form we do not read, or a page that could not be read): a count it did not give is no 0.
std::string like_label(const Catalogue& catalogue, const Video& video) {
    if (video.likes == 0) return "Like";
    // The nonzero check reads `video.likes`, but the number shown comes from
    // `catalogue.like_count`.
    return mavo_ui::format::compact_count(catalogue.like_count(video));
}

Flex actions_row(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents, const Video& video) {
    const bool liked = catalogue.is_liked(video.id);
    Flex row = centred_row(12, true);
    row.wrap = true;
    // The row wraps, so on narrow widths the buttons can drop below the meta line instead of
    // overflowing.
    return std::move(row)
        .child(text(video_meta_line(video), 13, theme.muted_text).with_max_lines(1))
        .child(flexible_spacer())
        .child(pill_button(theme, intents, like_label(catalogue, video), Glyph::Like,
                           Intent::ToggleLike{video.id, liked}, liked)
                   .with_id("like_btn"))
        .child_if(catalogue.settings.return_dislike, dislike_pill(catalogue, theme, video.id))
        .child(queue_button(catalogue, theme, video.id))
        .child(pill_button(theme, intents, "Share", Glyph::Share, Intent::Share{video.id}, false).with_id("share_btn"));
}

Flex creator_row(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                 const std::optional<ImageStore>& images, const Video& video) {
    const Channel* channel = catalogue.find_channel(video.channel_id);
    // `subscribers` stays empty when the channel is unknown, or when `format_subscribers` gives
    // nothing; in both cases the second line is left out.
    const auto subscribers = channel ? format_subscribers(channel->subscribers) : std::nullopt;

    Flex names = Flex::column();
    names.grow = 1;
    names.gap = 2;
    names = std::move(names)
                .with_intent(intents, Intent::OpenChannel{video.channel_id})
                .with_label(fmt::format("Open creator: {}", video.channel_name))
                .child(text(video.channel_name, 15).with_weight(mavo_ui::FontWeight::Semibold).with_max_lines(1));
    if (subscribers) names = std::move(names).child(text(*subscribers, 12, theme.muted_text));

    const bool subscribed = catalogue.is_subscribed(video.channel_id);
    // The intent carries the current state, so a single intent value serves both buttons; only the
    // label, glyph and final highlight flag differ.
    const Intent toggle = Intent::ToggleSubscription{video.channel_id, subscribed};
    Flex subscribe = subscribed ? pill_button(theme, intents, "Subscribed", Glyph::Subscribed, toggle, false)
                                : pill_button(theme, intents, "Subscribe", Glyph::None, toggle, true);

    return centred_row(12, true)
        .child(channel_avatar(images, catalogue, video.channel_id, video.channel_name, k_creator_avatar))
        .child(std::move(names))
        .child(std::move(subscribe).with_id("subscribe_btn"));
}

Flex description_card(const Theme& theme, const Video& video) {
    Flex card = fill_column(6).with_padding(14);
    card.surface = card_surface(theme);
    return std::move(card).child(text(video.description, 13.5f, theme.muted_text));
}

// Singular only for exactly one; zero reads "0 replies", though `comment_row` never shows it.
std::string replies_text(uint32_t replies) { return replies == 1 ? "1 reply" : fmt::format("{} replies", replies); }

Flex comment_row(const Theme& theme, const Comment& comment) {
    Flex head = centred_row(8, false);
    // A pinned comment gets its badge ahead of the author's name.
    if (comment.pinned) {
        Flex badge = Flex::row();
        badge.padding = Padding{6, 2, 6, 2};
        badge.surface = Surface{std::nullopt, 4, theme.control_fill};
        head = std::move(head).child(std::move(badge).child(text("Pinned", 10.5f, theme.muted_text)));
    }
    head = std::move(head)
               .child(text(comment.author, 13, theme.text).with_weight(mavo_ui::FontWeight::Semibold).with_max_lines(1))
               .child(text(comment.time_ago, 11.5f, theme.muted_text).with_max_lines(1))
               .child_if(comment.hearted, icon(Glyph::Like, 12, theme.danger));

    Flex likes = centred_row(6, false);
    likes =
        std::move(likes)
            .child(icon(Glyph::Like, 13, theme.muted_text))
            .child_if(comment.likes != 0, text(mavo_ui::format::compact_count(comment.likes), 11.5f, theme.muted_text))
            .child(rule(8, 1))
            .child_if(comment.replies != 0, text(replies_text(comment.replies), 11.5f, theme.muted_text));

    Flex body = Flex::column();
    body.grow = 1;
    body.gap = 4;
    body = std::move(body).child(std::move(head)).child(text(comment.text, 13.5f)).child(std::move(likes));

    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    row.gap = 12;
    row.align = FlexAlign::Start;
    return std::move(row).child(initials_avatar(comment.author)).child(std::move(body));
}

// The comments read, or why there are none: the site's word ("Comments are turned off.") or the
// failure. No count is made up: a video whose comments are unknown shows none.
Flex comments_section(const Catalogue& catalogue, const Theme& theme, const Video& video) {
    Flex section = fill_column(14);
    // The heading gives a count only when comments were read, so an unknown set is never shown as
    // 0.
    const std::string heading = video.comments.empty()
                                    ? std::string("Comments")
                                    : fmt::format("{} Comments", mavo_ui::format::compact_count(video.comments.size()));
    section = std::move(section).child(
        centred_row(10, false).child(text(heading, 17).with_weight(mavo_ui::FontWeight::Semibold)));
    // Hiding comments in the settings wins over everything, including any trouble record.
    if (!catalogue.settings.show_comments)
        return std::move(section).child(text("Comments hidden (enable in settings).", 13, theme.muted_text));
    if (video.comments.empty()) {
        // A trouble record explains an empty list only; it is ignored once any comment is present.
        if (auto trouble = catalogue.comments_trouble.find(video.id); trouble != catalogue.comments_trouble.end()) {
            section = std::move(section).child(
                text(unavailable_text(trouble->second, "Comments"), 13, theme.muted_text).with_id("comments_trouble"));
        }
    }
    if (video.comments.empty()) return section;
    // Up to a page of comments from the site: only those in and near the view are built and laid
    // out, so a page of sixty opens at the cost of the few a window shows.
    auto comments = std::make_shared<const std::vector<Comment>>(video.comments);
    return std::move(section).child(
        windowed_rows(
            comments->size(), 14, [theme, comments](size_t index) { return comment_row(theme, (*comments)[index]); },
            [comments](size_t index) {
                // Every field the row shows goes into this one string, so two comments give the
                // same string only when all those fields match.
                const Comment& c = (*comments)[index];
                return fmt::format("{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}", c.author, c.initials, c.text,
                                   c.likes, c.time_ago, c.pinned, c.hearted, c.replies);
            })
            .with_id("comments"));
}

// Returns the trouble record for this video's page, or null when its page was read without
// trouble.
const PageTrouble* video_page_trouble(const Catalogue& catalogue, std::string_view video_id) {
    auto trouble = catalogue.video_trouble.find(std::string(video_id));
    return trouble == catalogue.video_trouble.end() ? nullptr : &trouble->second;
}

// What the page knew stays on it; this line says it is all there is, and why.
std::string video_trouble_text(const PageTrouble& trouble) {
    // A sentence taken from the site is quoted after a fixed lead-in; any other failure gets the
    // wording of `unavailable_text`.
    if (trouble.site_sentence) return fmt::format("The video's page could not be read: {}", trouble.reason);
    return unavailable_text(trouble, "The video's page");
}

Flex main_column(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                 const std::optional<ImageStore>& images, const Video& video) {
    // Chooses between the community title and the original title for display.
    const bool community_title = catalogue.settings.community_titles();
    const PageTrouble* trouble = video_page_trouble(catalogue, video.id);
    Flex toolbar = centred_row(12, true);
    toolbar = std::move(toolbar)
                  .child(flexible_spacer())
                  .child(icon_button(theme, intents, Glyph::Settings, Intent::Navigate{Route::settings()})
                             .with_id("watch_settings"));

    Flex column = Flex::column();
    column.gap = 14;
    // The title may run one line longer than `k_title_lines`.
    return std::move(column)
        .child(std::move(toolbar))
        .child_if(!catalogue.notices.empty(), notices(catalogue, theme))
        .child(text(video.display_title(community_title), 22)
                   .with_weight(mavo_ui::FontWeight::Semibold)
                   .with_max_lines(k_title_lines + 1))
        .child_if(
            trouble != nullptr,
            text(trouble ? video_trouble_text(*trouble) : std::string(), 13.5f, theme.danger).with_id("watch_trouble"))
        .child(actions_row(catalogue, theme, intents, video))
        .child(section_hairline(theme))
        .child(creator_row(catalogue, theme, intents, images, video))
        .child(description_card(theme, video))
        .child(section_hairline(theme))
        .child(comments_section(catalogue, theme, video));
}

Flex up_next_column(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                    const std::optional<ImageStore>& images, const Video& video) {
    Flex autoplay = centred_row(8, false);
    autoplay = std::move(autoplay)
                   .child(text("Autoplay", 12.5f, theme.muted_text))
                   .child(widgets::Switch(Intent::ToggleSetting{Setting::Autoplay, catalogue.settings.autoplay},
                                          intents, catalogue.settings.autoplay)
                              .with_label("Autoplay"));
    Flex header = centred_row(10, true);
    header = std::move(header)
                 .child(text("Up next", 16).with_weight(mavo_ui::FontWeight::Semibold))
                 .child(flexible_spacer())
                 .child(std::move(autoplay));

    Flex column = fill_column(10).child(std::move(header));
    // A page that could not be read has no videos of its own to suggest: other known videos (the
    // home feed) are not its "Up next".
    const bool own_related = catalogue.related_for == video.id;
    // A page with trouble and no related list of its own gets no suggestions; every other case
    // asks `up_next` for up to `k_up_next_rows` videos.
    const auto next = video_page_trouble(catalogue, video.id) && !own_related
                          ? std::vector<const Video*>{}
                          : catalogue.up_next(video.id, k_up_next_rows);
    // The loop also caps at `k_up_next_rows`, whatever size `up_next` returns.
    for (size_t i = 0; i < std::min(next.size(), k_up_next_rows); ++i)
        column = std::move(column).child(video_row(catalogue, theme, intents, images, *next[i]));
    return column;
}

Flex body(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
          const std::optional<ImageStore>& images, const Video& video, float content_width) {
    Flex main = main_column(catalogue, theme, intents, images, video);
    Flex side = up_next_column(catalogue, theme, intents, images, video);
    // The side column is used when the width left after both body paddings reaches
    // `k_watch_side_column_from`. For example, a content width of 1000 leaves 1000 − 2×20 = 960 to
    // compare. The `max` keeps a width narrower than the padding from going negative.
    const bool wide = std::max(content_width - 2 * k_body_padding, 0.0f) >= k_watch_side_column_from;
    if (wide) {
        // Wide: the main column grows into whatever the fixed-width Up next column leaves. Narrow:
        // the main column fills the width and Up next follows below it.
        main.grow = 1;
        side.width = FlexSize::Px{k_up_next_width};
        Flex row = Flex::row();
        row.width = FlexSize::Fill{};
        row.gap = k_body_gap;
        row.align = FlexAlign::Start;
        return std::move(row).child(std::move(main)).child(std::move(side));
    }
    main.width = FlexSize::Fill{};
    return fill_column(k_body_gap).child(std::move(main)).child(std::move(side));
}

}  // namespace

// ---- marks and menu entries ----

bool sponsor_category_shown(const Settings& settings, SponsorCategory category) {
    // Any mode other than Disabled counts as shown.
    return sponsor_category_mode(settings, category) != SponsorMode::Disabled;
}

Color sponsor_category_color(SponsorCategory category) {
    // Each enumerator has its own colour; the return after the switch covers values outside the
    // enumerators and reuses the Sponsor colour.
    switch (category) {
        case SponsorCategory::Sponsor:
            return Color::hex(0x00d400);
        case SponsorCategory::SelfPromo:
            return Color::hex(0xffff00);
        case SponsorCategory::Interaction:
            return Color::hex(0xcc00ff);
        case SponsorCategory::Intro:
            return Color::hex(0x00ffff);
        case SponsorCategory::Outro:
            return Color::hex(0x0202ed);
        case SponsorCategory::Preview:
            return Color::hex(0x008fd6);
        case SponsorCategory::MusicOfftopic:
            return Color::hex(0xff9400);
        case SponsorCategory::Filler:
            return Color::hex(0x7a00ff);
    }
    return Color::hex(0x00d400);
}

std::vector<SponsorMark> sponsor_marks(std::span<const Segment> segments, const Settings& settings,
                                       double duration_seconds) {
    std::vector<SponsorMark> marks;
    // Turning SponsorBlock off yields no marks, and so does having no segment in a shown category.
    if (!settings.sponsorblock) return marks;
    // A non-positive duration is taken as 1 second to avoid dividing by zero. With that, the
    // fractions equal the raw seconds.
    const double duration = duration_seconds > 0 ? duration_seconds : 1.0;
    for (const auto& segment : segments) {
        if (!sponsor_category_shown(settings, segment.category)) continue;
        // Marks are fractions of the duration. For example, a segment from 30 s to 45 s in a 300 s
        // video gives 0.1 to 0.15.
        marks.push_back(
            {float(segment.start / duration), float(segment.end / duration), sponsor_category_color(segment.category)});
    }
    return marks;
}

PlayerSetting player_setting(std::string key, std::string label, std::vector<std::string> options, size_t selected,
                             Glyph icon, uint32_t order) {
    return PlayerSetting{std::move(key), std::move(label), std::move(options), selected, icon, order};
}

PlayerSetting resolution_setting(std::string_view preferred_quality) {
    std::vector<std::string> options(k_quality_values.begin(), k_quality_values.end());
    auto found = std::find(options.begin(), options.end(), preferred_quality);
    // A preferred quality that is not among `k_quality_values` selects the first option.
    const size_t selected = found == options.end() ? 0 : size_t(found - options.begin());
    return player_setting(std::string(widgets::player_host::k_resolution_key), "Resolution", std::move(options),
                          std::min(selected, k_quality_values.size() - 1), k_resolution_icon, k_resolution_order);
}

std::pair<float, float> player_size(float content_width, float available_height) {
    // The width is the smaller of the content width and the width that 65% of the height allows at
    // 16:9. For example, with 1200 by 800: 0.65×800×16/9 ≈ 924.4, giving a width of 924.4 and a
    // height of 520.
    float width = std::min(content_width, k_player_height_share * available_height * 16.0f / 9.0f);
    // If `content_width` is NaN, `std::min` and `std::max` both pass it through, so only the
    // second check replaces it. The result is at least 1 by 1 and never NaN.
    if (std::isnan(width)) width = content_width;
    width = std::max(width, 1.0f);
    if (std::isnan(width)) width = 1.0f;
    const float height = std::max(width * 9.0f / 16.0f, 1.0f);
    return {width, height};
}

// ---- page ----

Scrollable watch(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                 const std::optional<ImageStore>& images, std::string_view video_id, float content_width,
                 float available_height, const widgets::SharedPlayer& player) {
    const Video* video = catalogue.find_video(video_id);
    // An unknown id gets a scrollable empty state, carrying the page's trouble text when one is
    // recorded and an empty body otherwise.
    if (!video) {
        Flex page = Flex::column().with_padding(24);
        const PageTrouble* trouble = video_page_trouble(catalogue, video_id);
        return scroll_page(std::move(page).child(
            empty_state(theme, "Video unavailable", trouble ? video_trouble_text(*trouble) : std::string())));
    }

    auto marks = sponsor_marks(video->sponsor, catalogue.settings, double(video->duration));
    // `marked` is read before `marks` is moved into the player.
    const bool marked = !marks.empty();
    // Each build hands the player its marks and the resolution entry again, so a settings change
    // reaches the player on the next build.
    if (player) {
        player->set_sponsor_marks(std::move(marks));
        player->set_setting(resolution_setting(catalogue.settings.preferred_quality));
    }

    Flex body_column = fill_column().with_padding(k_body_padding);
    body_column = std::move(body_column).child(body(catalogue, theme, intents, images, *video, content_width));

    Flex page = fill_column();
    return scroll_page(
        std::move(page)
            .child(player_area(catalogue, theme, intents, *video, content_width, available_height, player, marked))
            .child(std::move(body_column)));
}

}  // namespace reko::screens
