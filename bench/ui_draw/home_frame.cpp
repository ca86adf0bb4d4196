/*
 * Records one Home-like frame into a Scene with the same primitives the widgets use: the window
 * background first, then the page header and card grid under a clip, then the top bar and rail.
 * The clip covers only the area right of the rail and below the top bar, so cards in rows past the
 * frame or under the chrome never paint there. Every colour, duration and label comes from the
 * card's index or an FNV-1a hash of its seed, so each call records the same scene.
 */
#include "home_frame.h"

#include <string>

#include <fmt/format.h>

#include "platform/base/fnv.h"
#include "platform/ui/draw/avatar.h"
#include "platform/ui/draw/chrome.h"
#include "platform/ui/draw/icon.h"

namespace bench_ui_draw {

using namespace mavo_ui;
using theme::Theme;

namespace {

// Frame pixels: the top bar's height and the rail's width bound the page clip, and k_card_height
// plus k_gap is the pitch from one grid row to the next.
constexpr double k_top_bar = 66;
constexpr double k_rail = 86;
constexpr int k_columns = 5;
constexpr double k_gap = 18;
constexpr double k_thumb_height = 110;
constexpr double k_card_height = 200;

// Only size, colour and weight are set; every other TextStyle field keeps its default.
TextStyle style(float size, Color color, FontWeight weight = FontWeight::Regular) {
    TextStyle s;
    s.size = size;
    s.color = color;
    s.weight = weight;
    return s;
}

// Drawn with the identity transform, so all coordinates are frame pixels; the hairline is the
// bar's last pixel row, y 65 to 66.
void top_bar(Scene& scene, TextRenderer& text, const Theme& t) {
    const Affine id = Affine::identity();
    scene.fill_rect(id, {0, 0, k_frame_width, k_top_bar}, t.chrome_background);
    scene.fill_rect(id, {0, k_top_bar - 1, k_frame_width, k_top_bar}, chrome::shell::chrome_hairline(t));
    icon::paint(scene, id, icon::Glyph::Menu, {30, 23}, t.icon_size, t.text);
    const Rect field{80, 12, 640, 54};
    scene.fill(id, RoundedRect{field, t.control_radius}, t.control_fill);
    // The 0.5 inset puts the centre of the 1-pixel stroke on the half pixel, so it covers whole
    // pixels inside the field.
    scene.stroke(id, RoundedRect{field.inset(0.5), t.control_radius}, Stroke{1}, surface::edge_on(t.control_fill));
    icon::paint(scene, id, icon::Glyph::Search, {field.x0 + 14, 24}, 18, t.muted_text);
    text.draw_style(scene, Affine::translate(field.x0 + 42, 24), "Search", style(15, t.muted_text));
    const Rect pill{1080, 20, 1180, 46};
    scene.fill(id, RoundedRect{pill, t.control_radius}, t.control_fill);
    scene.fill(id, Circle{{pill.x0 + 14, 33}, 4}, t.muted_text);
    text.draw_style(scene, Affine::translate(pill.x0 + 24, 25), "Offline", style(12, t.muted_text));
    Avatar::draw_at(scene, id, {1214, 15, 1250, 51}, "Y", Avatar::color_for_initials("Y", t), t, text);
}

// Items start at y 144 and step 70, and the selected highlight is 62 tall, leaving an 8-pixel gap;
// only the Home item is selected.
void rail(Scene& scene, TextRenderer& text, const Theme& t) {
    const Affine id = Affine::identity();
    const Rect r{0, k_top_bar, k_rail, k_frame_height};
    scene.fill_rect(id, r, t.chrome_background);
    scene.fill_rect(id, {k_rail - 1, r.y0, k_rail, r.y1}, chrome::shell::chrome_hairline(t));
    scene.fill(id, RoundedRect{{21, 80, 65, 124}, t.card_radius}, t.brand_accent);
    icon::paint(scene, id, icon::Glyph::Play, {32, 91}, 22, Color::white());
    const struct {
        icon::Glyph glyph;
        const char* label;
    } items[] = {{icon::Glyph::Home, "Home"},          {icon::Glyph::Trending, "Trending"},
                 {icon::Glyph::Subscriptions, "Subs"}, {icon::Glyph::Queue, "Queue"},
                 {icon::Glyph::History, "History"},    {icon::Glyph::Settings, "Settings"}};
    double y = 144;
    for (const auto& item : items) {
        const bool selected = item.glyph == icon::Glyph::Home;
        const Color fg = selected ? color::readable_on(t.accent) : t.muted_text;
        if (selected) scene.fill(id, RoundedRect{{8, y, k_rail - 8, y + 62}, t.card_radius}, t.accent);
        icon::paint(scene, id, item.glyph, {32, y + 8}, 22, fg);
        const TextStyle label = style(11, fg);
        const double w = text.measure_style(item.label, label).width;
        // Labels are centred in the rail: a 40-pixel-wide label starts at (86 - 40) / 2 = 23.
        text.draw_style(scene, Affine::translate((k_rail - w) / 2, y + 36), item.label, label);
        y += 70;
    }
}

// The two gradient hues are h % 360 and 36 degrees further, wrapped: 340 gives 340 and 16. The
// decorative circles and play triangle sit inside the push/pop clip of the rounded shape; the
// badge and outline are drawn after it.
void thumbnail(Scene& scene, TextRenderer& text, const Affine& at, const Rect& r, const std::string& seed) {
    const uint32_t h = mavo::fnv1a_32(seed);
    const Color a = color::from_hsl(h % 360, 0.55, 0.42);
    const Color b = color::from_hsl((h % 360 + 36) % 360, 0.50, 0.28);
    const RoundedRect shape{r, 12};
    scene.fill(at, shape, gradient_with_stops(r.origin(), {r.x1, r.y1}, a, b));
    scene.push_clip(at, shape);
    scene.fill(at, Circle{{r.x1 - 30, r.y0 + 26}, 40}, Color::white().with_alpha8(18));
    scene.fill(at, Circle{{r.x0 + 24, r.y1 - 18}, 52}, Color::black().with_alpha8(24));
    const Point c = r.center();
    const double d = 22;
    scene.fill(at, Circle{c, d}, Color::black().with_alpha8(110));
    scene.fill(at, Path::polygon({{c.x - d / 4, c.y - d / 2}, {c.x - d / 4, c.y + d / 2}, {c.x + d / 2, c.y}}),
               Color::white());
    scene.pop_clip();

    const TextStyle badge = style(11, Color::white());
    // Minutes run 3 to 42 and seconds are zero-padded: h = 1234 gives 3 + 34 and 34, "37:34".
    const std::string duration = fmt::format("{}:{:02}", 3 + h % 40, h % 60);
    // Six pixels of padding on each side of the text; the badge's right edge is 8 pixels in from
    // the thumbnail's.
    const double w = text.measure_style(duration, badge).width + 12;
    scene.fill(at, RoundedRect{{r.x1 - 8 - w, r.y1 - 26, r.x1 - 8, r.y1 - 26 + 17}, 4},
               Color::black().with_alpha8(200));
    text.draw_style(scene, at.pre_translate(r.x1 - 8 - w + 6, r.y1 - 23), duration, badge);
    scene.stroke(at, shape, Stroke{1}, Color::white().with_alpha8(20));
}

// Drawn in card-local coordinates through `at`; the body starts 9 pixels under the thumbnail, at y
// 125, and the channel letter repeats every 26 cards.
void card(Scene& scene, TextRenderer& text, const Theme& t, const Rect& box, int n) {
    const Affine at = Affine::translate(box.x0, box.y0);
    const double w = box.width();
    thumbnail(scene, text, at, {6, 6, w - 6, 6 + k_thumb_height}, fmt::format("seed-{}", n));
    const double body = 6 + k_thumb_height + 9;
    const std::string channel = fmt::format("Channel {}", char('A' + n % 26));
    const std::string initials = fmt::format("C{}", char('A' + n % 26));
    Avatar::draw_at(scene, at, {6, body, 42, body + 36}, initials, Avatar::color_for_initials(initials, t), t, text);
    TextStyle title = style(14.5f, t.text, FontWeight::Medium);
    title.max_lines = 2;
    const std::string title_text =
        fmt::format("Video number {} — a walk through the evening market, part {}", n, n % 7 + 1);
    // Width w - 58 is the 52-pixel offset beside the avatar plus 6 on the right; with max_lines 2
    // the title takes one or two lines.
    const auto title_layout = text.layout(title_text, title, w - 58);
    scene.draw_text(at.pre_translate(52, body), title_layout, title.color);
    // Placed from the title's measured height, so the meta line sits 3 pixels under a one-line or
    // a two-line title alike.
    const double meta_y = body + title_layout->metrics().height + 3;
    text.draw_style(scene, at.pre_translate(52, meta_y),
                    fmt::format("{} • {}K views • {} days ago", channel, 10 + n * 7 % 900, 1 + n % 30),
                    style(12.5f, t.muted_text), w - 58);
}

}  // namespace

void record_home_frame(Scene& scene, TextRenderer& text, const Theme& t, int cards) {
    scene.fill_rect(Affine::identity(), {0, 0, k_frame_width, k_frame_height}, t.window_background);

    const double x0 = k_rail + t.page_padding;
    const double width = k_frame_width - k_rail - 2 * t.page_padding;
    // Five columns and four gaps share the page width: were page_padding 24, width is 1280 - 86 -
    // 48 = 1146 and col (1146 - 72) / 5 = 214.8.
    const double col = (width - (k_columns - 1) * k_gap) / k_columns;
    double y = k_top_bar + t.page_padding;

    const Affine page = Affine::identity();
    scene.push_clip(page, Rect{k_rail, k_top_bar, k_frame_width, k_frame_height});
    icon::paint(scene, page, icon::Glyph::Home, {x0 + 6, y}, 22, t.brand_accent);
    text.draw_style(scene, Affine::translate(x0 + 38, y - 2), "Home", style(21, t.text, FontWeight::Semibold));
    const TextStyle subtitle = style(13, t.muted_text);
    const double sw = text.measure_style("Recent and popular", subtitle).width;
    text.draw_style(scene, Affine::translate(x0 + width - 6 - sw, y + 4), "Recent and popular", subtitle);
    // Past the 22-pixel header and the 18-pixel gap before the grid.
    y += 22 + 18;

    // Card n goes to row n / 5 and column n % 5: card 12 is row 2, column 2, 436 pixels below the
    // grid's top.
    for (int n = 0; n < cards; ++n) {
        const int row = n / k_columns;
        const int column = n % k_columns;
        const double cx = x0 + column * (col + k_gap);
        const double cy = y + row * (k_card_height + k_gap);
        card(scene, text, t, {cx, cy, cx + col, cy + k_card_height}, n);
    }
    // Closes the clip pushed before the header; the chrome below must not be clipped by it.
    scene.pop_clip();

    top_bar(scene, text, t);
    rail(scene, text, t);
}

}  // namespace bench_ui_draw
