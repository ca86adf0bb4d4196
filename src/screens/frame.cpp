/*
 * Builds the chrome every screen shares: the top bar (navigation toggle, optional back button,
 * search field or compact search button, connection pill and profile avatar), the navigation rail
 * with its brand mark, five main entries and Settings pinned at the bottom, and the small pieces
 * pages are assembled from, such as the scroll page, headers, empty states, buttons, spacers,
 * texts, icons, avatars, surfaces and colour pairs. Each function builds and returns a new widget
 * value, adding children by moving them into chained child calls. The functions keep no state of
 * their own: what they show comes from the Catalogue, the Theme and their arguments. A click
 * either pushes an Intent onto the IntentQueue or runs an action binding taken from the actions
 * registry.
 */
#include "screens/frame.h"

#include <array>
#include <memory>

#include <fmt/format.h>

#include "action_tree/bindings.h"
#include "platform/ui/draw/chrome.h"
#include "platform/ui/widget/text_input.h"

namespace reko::screens {

namespace {

using widgets::Border;
using widgets::FlexAlign;
using widgets::FlexJustify;
using widgets::flex::Padding;

constexpr float k_top_bar_height = 66;
constexpr float k_top_bar_inset = 20;
constexpr float k_back_button_side = 40;
constexpr float k_back_icon_size = 20;
// The search area grows with the bar but stops at this width, so on wide windows the spacer after
// it takes the rest.
constexpr float k_search_max_width = 560;
constexpr float k_search_height = 42;
constexpr float k_search_gap = 10;
constexpr float k_search_icon_size = 18;
constexpr float k_search_text_size = 15;
// The dot's corner radius is half this side, so it draws as a circle.
constexpr float k_status_dot = 8;
constexpr float k_profile_avatar = 36;

// The rail is collapsed at this width and below.
constexpr float k_collapsed_rail_width = 86;
constexpr float k_brand_side = 44;
constexpr float k_brand_icon = 22;

constexpr float k_notice_icon_size = 40;

// One of the rail's main entries; its key is compared with selected_rail_key of the current route
// to decide which entry is highlighted.
struct RailEntry {
    Glyph glyph;
    std::string_view label;
    std::string_view key;
    Route route;
};

// Watch, Channel, Playlist and Search pages return an empty key, which equals no entry's key and
// is not "settings", so no rail item is highlighted on them.
std::string_view selected_rail_key(const Route& route) {
    switch (route.kind) {
        case Route::Kind::Home:
            return "home";
        case Route::Kind::Trending:
            return "trending";
        case Route::Kind::Subscriptions:
            return "subs";
        case Route::Kind::Queue:
            return "queue";
        case Route::Kind::History:
            return "history";
        case Route::Kind::Settings:
            return "settings";
        case Route::Kind::Watch:
        case Route::Kind::Channel:
        case Route::Kind::Playlist:
        case Route::Kind::Search:
            break;
    }
    return {};
}

// Only A to Z are changed; every other byte, including each byte of a UTF-8 sequence, is copied as
// it is. "Subs" becomes "subs", which gives the id "nav_subs".
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A square whose one child sits in its middle.
Flex centred_square(float side) {
    Flex square = Flex::row();
    square.width = FlexSize::Px{side};
    square.height = FlexSize::Px{side};
    square.align = FlexAlign::Center;
    square.justify = FlexJustify::Center;
    return square;
}

// The input is built from the caller's search_text state, and its length is capped at
// k_search_query_max_bytes bytes.
Flex search_field(const Theme& theme, const mavo_ui::widget::LocalState& search_text, bool autofocus) {
    using mavo_ui::widget::text_input::InputKind;
    using mavo_ui::widget::text_input::TextInput;

    TextInput input = TextInput::from_state(search_text).with_id("search_input").with_placeholder("Search");
    input.kind = InputKind::Search;
    input.size = k_search_text_size;
    input.max_bytes = k_search_query_max_bytes;
    input.autofocus = autofocus;

    // The holder grows inside the area, so the input takes all the width the leading icon leaves
    // over.
    Flex holder = Flex::row();
    holder.grow = 1;
    holder = std::move(holder).child(std::move(input));

    Flex area = Flex::row();
    area.grow = 1;
    area.max_width = k_search_max_width;
    area.height = FlexSize::Px{k_search_height};
    area.padding = Padding{theme.gutter, 0, theme.gutter, 0};
    area.gap = k_search_gap;
    area.align = FlexAlign::Center;
    area.surface = chip_surface(theme);
    return std::move(area).child(icon(Glyph::Search, k_search_icon_size, theme.muted_text)).child(std::move(holder));
}

// A plain, case-sensitive substring test on the source label: "connecting" and "reconnecting" both
// count, while a label holding only "Connect" with a capital C does not.
bool is_connecting(const Catalogue& catalogue) { return catalogue.source.label.find("connect") != std::string::npos; }

// While Home says why the catalogue could not be read, "Offline" beside it would name another
// cause, most often a wrong one: the service answered, but not with a catalogue.
bool contradicts_home(const Catalogue& catalogue) { return catalogue.home_error && !is_connecting(catalogue); }

// While connecting, the dot takes the theme's connecting colour and the text reads "Connecting…";
// otherwise both are muted and the text reads "Offline".
Flex connection_pill(const Catalogue& catalogue, const Theme& theme) {
    const bool connecting = is_connecting(catalogue);
    const Color dot_color = connecting ? theme.connecting : theme.muted_text;

    Flex dot = Flex::row();
    dot.width = FlexSize::Px{k_status_dot};
    dot.height = FlexSize::Px{k_status_dot};
    dot.surface = filled_surface(dot_color, k_status_dot / 2);

    Flex pill = Flex::row();
    pill.padding = Padding{10, 6, 10, 6};
    pill.gap = theme.pill_gap;
    pill.align = FlexAlign::Center;
    pill.surface = filled_surface(theme.control_fill, theme.control_radius);
    return std::move(pill)
        .child(std::move(dot))
        .child(text(connecting ? "Connecting…" : "Offline", 12, theme.muted_text));
}

}  // namespace

// ---- frame ----

Flex top_bar(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents, bool can_go_back,
             const mavo_ui::widget::LocalState& search_text, bool compact) {
    Flex bar = Flex::row();
    bar.width = FlexSize::Fill{};
    bar.height = FlexSize::Px{k_top_bar_height};
    bar.padding = Padding{k_top_bar_inset, 0, k_top_bar_inset, 0};
    bar.gap = theme.gutter;
    bar.align = FlexAlign::Center;
    bar.surface = Surface{Border{1, mavo_ui::chrome::shell::chrome_hairline(theme)}, 0, theme.chrome_background};

    Flex toggle = centred_square(theme.icon_button_size)
                      .with_id("nav_toggle")
                      .with_label("Show or hide navigation")
                      .child(icon(Glyph::Menu, theme.icon_size, theme.text));
    toggle.surface = transparent_surface(theme);
    toggle.hover_surface = edge_surface(theme);
    // When the registry yields no sidebar binding, the toggle is still shown but carries no
    // binding.
    if (auto binding = actions::toggle_sidebar_binding()) toggle = std::move(toggle).with_binding(std::move(*binding));
    bar = std::move(bar).child(std::move(toggle));

    // The back button is added only when the caller says there is somewhere to go back to; a click
    // queues Intent::GoBack.
    if (can_go_back) {
        Flex back = centred_square(k_back_button_side)
                        .with_id("back_btn")
                        .with_intent(intents, Intent::GoBack{})
                        .with_label("Go back")
                        .child(icon(Glyph::Back, k_back_icon_size, theme.text));
        back.surface = transparent_surface(theme);
        back.hover_surface = edge_surface(theme);
        bar = std::move(bar).child(std::move(back));
    }

    // In compact mode the field is not built at all, so search_text is not shown; a search icon
    // that opens the palette takes its place.
    if (compact)
        bar = std::move(bar).child(
            icon_button(theme, intents, Glyph::Search, Intent::OpenPalette{}).with_id("compact_search"));
    else
        // On a watch page the keys belong to the player until the user clicks into the field.
        bar = std::move(bar).child(search_field(theme, search_text, catalogue.route.kind != Route::Kind::Watch));

    // The spacer takes the free width, which pushes the cluster and the avatar to the right edge.
    bar = std::move(bar).child(flexible_spacer());

    Flex cluster = Flex::row();
    cluster.gap = theme.cluster_gap;
    cluster.align = FlexAlign::Center;
    // The pill appears only for a source that is not live, in the full-width bar, and when it
    // would not contradict Home: with home_error set and a label without "connect" it is hidden,
    // while with a label like "connecting" it is shown even beside a Home error.
    cluster = std::move(cluster).child_if(!catalogue.source.live && !compact && !contradicts_home(catalogue),
                                          connection_pill(catalogue, theme));

    return std::move(bar).child(std::move(cluster)).child(initials_avatar("You"));
}

// A width above 86 shows labels beside icons and the "Reko" name under the brand; at 86 or less
// each item stacks its icon over a small label and the name is left out.
Flex nav_rail(const Catalogue& catalogue, const Theme& theme, float width) {
    const std::string_view selected = selected_rail_key(catalogue.route);
    const bool expanded = width > k_collapsed_rail_width;

    Flex rail = Flex::column();
    rail.width = FlexSize::Px{width};
    rail.height = FlexSize::Fill{};
    rail.padding = Padding{8, 14, 8, 14};
    rail.gap = 8;
    rail.align = FlexAlign::Center;
    rail.surface = Surface{Border{1, mavo_ui::chrome::shell::chrome_hairline(theme)}, 0, theme.chrome_background};

    Flex brand = centred_square(k_brand_side).child(icon(Glyph::Play, k_brand_icon, Color::white()));
    brand.surface = filled_surface(theme.brand_accent, theme.card_radius);
    rail = std::move(rail).child(std::move(brand)).child_if(expanded, text("Reko", 16, theme.text)).child(rule(1, 6));

    const std::array<RailEntry, 5> main_entries = {{
        {Glyph::Home, "Home", "home", Route::home()},
        {Glyph::Trending, "Trending", "trending", Route::trending()},
        {Glyph::Subscriptions, "Subs", "subs", Route::subscriptions()},
        {Glyph::Queue, "Queue", "queue", Route::queue()},
        {Glyph::History, "History", "history", Route::history()},
    }};
    // The five main entries are added in order, and each is marked selected only when its key
    // equals the route's key.
    for (const RailEntry& entry : main_entries)
        rail = std::move(rail).child(
            nav_item(theme, entry.glyph, entry.label, entry.route, entry.key == selected, expanded));

    // The spacer pushes Settings to the bottom of the rail; Settings is selected by comparing the
    // key with "settings" directly.
    return std::move(rail)
        .child(flexible_spacer())
        .child(nav_item(theme, Glyph::Settings, "Settings", Route::settings(), selected == "settings", expanded));
}

// A selected item is filled with the accent and drawn in its contrasting foreground, and its hover
// surface is that same fill, so hovering it changes nothing; an unselected item has no fill and
// shows the hover fill under the pointer.
Flex nav_item(const Theme& theme, Glyph glyph, std::string_view label, const Route& route, bool selected,
              bool expanded) {
    Color foreground = theme.muted_text;
    std::optional<Surface> fill;
    std::optional<Surface> hover = filled_surface(theme.hover_fill, theme.card_radius);
    if (selected) {
        const auto [background, on_background] = filled_colors(theme.accent);
        foreground = on_background;
        fill = filled_surface(background, theme.card_radius);
        hover = fill;
    }

    // Expanded items lay icon and label side by side; collapsed ones stack them and centre them
    // vertically.
    Flex item = expanded ? Flex::row() : Flex::column();
    item.width = FlexSize::Fill{};
    item.align = FlexAlign::Center;
    if (expanded) {
        item.padding = Padding{14, 12, 14, 12};
        item.gap = 12;
    } else {
        item.padding = Padding{4, 8, 4, 8};
        item.gap = 4;
        item.justify = FlexJustify::Center;
    }
    item.surface = fill;
    item.hover_surface = hover;
    // The item leads to its route through the registry's navigation action, so a click and an
    // assistant's invocation take the same road.
    if (auto binding = actions::navigation_binding(route)) item = std::move(item).with_binding(std::move(*binding));
    // The id comes from the lowercased label, for example "nav_home" or "nav_settings", so two
    // items with the same label would share an id.
    return std::move(item)
        .with_id("nav_" + lower_ascii(label))
        .with_label(std::string(label))
        .child(icon(glyph, expanded ? 21 : 22, foreground))
        .child(text(std::string(label), expanded ? 14 : 11, foreground));
}

// ---- page scaffolding ----

Scrollable scroll_page(Flex column) {
    using namespace mavo_ui::widget::scrollable;
    // The page scrolls on both axes with a wheel factor of 0.92 and no starting offset, and the
    // scrollbar width of 0 leaves no room for a visible bar.
    column.block = true;
    ScrollSettings settings;
    settings.offset = std::nullopt;
    settings.wheel_factor = 0.92f;
    settings.horizontal = AxisSettings{24, 0.9f};
    settings.vertical = AxisSettings{24, 0.9f};
    settings.scrollbar_width = 0;
    return Scrollable::with_child(std::make_unique<Flex>(std::move(column)), settings);
}

// At normal text sizes the title sits on the left and the subtitle on the right of one row; with
// large text the subtitle is dropped and a 38-pixel-tall gap follows the heading instead.
Flex page_header(const Theme& theme, Glyph glyph, std::string_view title, std::string_view subtitle) {
    Flex heading = Flex::row();
    heading.width = FlexSize::Fill{};
    heading.padding = Padding{6, 0, 6, 0};
    heading.gap = 10;
    heading.align = FlexAlign::Center;
    heading = std::move(heading).child(icon(glyph, 22, theme.brand_accent)).child(text(std::string(title), 21));

    if (!is_large_text(theme))
        return std::move(heading).child(flexible_spacer()).child(text(std::string(subtitle), 13, theme.muted_text));

    Flex stacked = Flex::column();
    stacked.width = FlexSize::Fill{};
    return std::move(stacked).child(std::move(heading)).child(rule(1, 38));
}

// With site_sentence set and a reason, the reason is shown as it is; with no reason the text is
// generic, for example "Videos could not be loaded."; otherwise the reason goes in brackets, as in
// "Videos could not be loaded (timeout).". site_sentence with an empty reason also gives the
// generic text.
std::string unavailable_text(const PageTrouble& trouble, std::string_view what) {
    if (trouble.site_sentence && !trouble.reason.empty()) return trouble.reason;
    if (trouble.reason.empty()) return fmt::format("{} could not be loaded.", what);
    return fmt::format("{} could not be loaded ({}).", what, trouble.reason);
}

Flex empty_state(const Theme& theme, std::string_view title, std::string_view body) {
    Flex block = Flex::column().with_padding(48);
    block.width = FlexSize::Fill{};
    block.gap = 8;
    block.align = FlexAlign::Center;
    block.justify = FlexJustify::Center;
    return std::move(block)
        .child(icon(Glyph::Notice, k_notice_icon_size, theme.muted_text))
        .child(text(std::string(title), 18))
        .child(text(std::string(body), 13, theme.muted_text));
}

// ---- buttons ----

Flex pill_button(const Theme& theme, const IntentQueue& intents, std::string_view label, Glyph glyph, Intent intent,
                 bool primary) {
    // A primary pill is filled with the accent and uses its contrasting colour for icon and label;
    // any other pill is outlined on the control fill and turns to the hover fill under the
    // pointer.
    Flex pill = Flex::row();
    pill.gap = theme.cluster_gap;
    pill.padding = Padding{theme.gutter, 9, theme.gutter, 9};
    pill.align = FlexAlign::Center;

    Color foreground = theme.text;
    if (primary) {
        const auto [fill, on_fill] = filled_colors(theme.accent);
        foreground = on_fill;
        pill.surface = filled_surface(fill, theme.control_radius);
        pill.hover_surface = filled_surface(theme.accent, theme.control_radius);
    } else {
        const Border border{1, outline_color(theme)};
        pill.surface = Surface{border, theme.control_radius, theme.control_fill};
        pill.hover_surface = Surface{border, theme.control_radius, theme.hover_fill};
    }

    // The icon is left out when the glyph is Glyph::None, so label-only pills need no separate
    // function.
    return std::move(pill)
        .with_intent(intents, std::move(intent))
        .with_label(std::string(label))
        .child_if(glyph != Glyph::None, icon(glyph, 16, foreground))
        .child(text(std::string(label), 14, foreground));
}

// No id or label is set here; callers add their own, as the top bar does with "compact_search".
Flex icon_button(const Theme& theme, const IntentQueue& intents, Glyph glyph, Intent intent) {
    Flex button = centred_square(theme.icon_button_size);
    button.surface = chip_surface(theme);
    button.hover_surface = edge_surface(theme);
    return std::move(button).with_intent(intents, std::move(intent)).child(icon(glyph, theme.icon_size, theme.text));
}

// With danger set, both the label and the border take the theme's danger colour; the hover surface
// is the same either way.
Flex text_button(const Theme& theme, const IntentQueue& intents, std::string_view id, std::string_view label,
                 Intent intent, bool danger) {
    const Color foreground = danger ? theme.danger : theme.text;
    const Color edge = danger ? theme.danger : outline_color(theme);

    Flex button = Flex::row();
    button.padding = Padding{13, 8, 13, 8};
    button.align = FlexAlign::Center;
    button.justify = FlexJustify::Center;
    button.surface = Surface{Border{1, edge}, theme.control_radius, theme.control_fill};
    button.hover_surface = edge_surface(theme);
    return std::move(button)
        .with_id(std::string(id))
        .with_intent(intents, std::move(intent))
        .with_label(std::string(label))
        .child(text(std::string(label), 12.5f, foreground));
}

// ---- spacers and rules ----

Flex vertical_spacer(float height) {
    // A full-width gap of a fixed height with no surface.
    Flex spacer = Flex::row();
    spacer.width = FlexSize::Fill{};
    spacer.height = FlexSize::Px{height};
    return spacer;
}

// Only a fixed-size box with no surface, so it spaces content without drawing a line; the rail
// uses rule(1, 6) as a small gap.
Flex rule(float width, float height) {
    Flex spacer = Flex::row();
    spacer.width = FlexSize::Px{width};
    spacer.height = FlexSize::Px{height};
    return spacer;
}

// Grows to absorb the free space along its parent's main axis.
Flex flexible_spacer() {
    Flex spacer = Flex::row();
    spacer.grow = 1;
    return spacer;
}

// The line is drawn in the edge colour derived from the given colour, not in that colour itself,
// so it stays visible against a background of that colour.
Flex hairline(Color color) {
    Flex line = Flex::row();
    line.width = FlexSize::Fill{};
    line.height = FlexSize::Px{1};
    line.surface = filled_surface(mavo_ui::surface::edge_on(color), 0);
    return line;
}

Flex section_hairline(const Theme& theme) { return hairline(theme.chrome_background); }

// ---- texts and icons ----

Text text(std::string content, float size, std::optional<Color> color) {
    // A color of nullopt leaves the text widget's own default colour in place.
    Text t(std::move(content), size);
    t.color = color;
    return t;
}

Text text_with_id(std::string id, std::string content, float size, std::optional<Color> color) {
    Text t = text(std::move(content), size, color);
    t.element_id = std::move(id);
    return t;
}

// Every icon is drawn in the outline style with the library's default stroke width.
IconWidget icon(Glyph glyph, float size, Color color) {
    IconWidget widget(glyph, size, color);
    widget.stroke_width = mavo_ui::icon::k_default_stroke_width;
    widget.style = mavo_ui::icon::k_style_outline;
    return widget;
}

// ---- avatars ----

ChannelAvatar channel_avatar(const std::optional<ImageStore>& images, const Catalogue& catalogue,
                             std::string_view channel_id, std::string_view display_name, float size) {
    // An unknown channel id gives an empty image URL, so the avatar has only the display name to
    // show.
    const Channel* channel = catalogue.find_channel(channel_id);
    return ChannelAvatar(images, channel ? channel->avatar_url : std::string(), display_name, size);
}

// No image store and no URL are passed, so this avatar is always drawn from the name, at the
// profile avatar size.
ChannelAvatar initials_avatar(std::string_view display_name) {
    return ChannelAvatar(std::nullopt, std::string(), display_name, k_profile_avatar);
}

// ---- surfaces and colours ----

Surface card_surface(const Theme& theme) {
    // The border colour is derived from the card fill, so cards keep a visible edge in any theme.
    return Surface{Border{1, mavo_ui::surface::edge_on(theme.card_fill)}, theme.card_radius, theme.card_fill};
}

Surface chip_surface(const Theme& theme) {
    return Surface{Border{1, outline_color(theme)}, theme.control_radius, theme.control_fill};
}

Surface edge_surface(const Theme& theme) {
    return Surface{Border{1, mavo_ui::surface::edge_on(theme.hover_fill)}, theme.control_radius, theme.hover_fill};
}

// No border and no fill; only the radius is kept, so a hover surface set on the same widget shows
// with matching corners.
Surface transparent_surface(const Theme& theme) { return Surface{std::nullopt, theme.control_radius, std::nullopt}; }

Surface filled_surface(Color fill, double radius) { return Surface{std::nullopt, radius, fill}; }

Color outline_color(const Theme& theme) { return mavo_ui::surface::edge_on(theme.control_fill); }

// Picks white or black, whichever has the higher contrast ratio against the fill; a tie goes to
// white.
Color contrast_foreground(Color fill) {
    const Color white = Color::white();
    const Color black = Color::black();
    return mavo_ui::color::contrast_ratio(white, fill) >= mavo_ui::color::contrast_ratio(black, fill) ? white : black;
}

// The fill is returned unchanged beside its contrasting foreground, so callers unpack both with
// one binding.
std::pair<Color, Color> filled_colors(Color fill) { return {fill, contrast_foreground(fill)}; }

}  // namespace reko::screens
