/*
 * Paints a video thumbnail card: the loaded image cropped to cover the bounds, or a gradient
 * placeholder with a play disc when there is none, then a live or duration badge at the bottom
 * right, an optional progress strip along the bottom edge and a faint white hairline around the
 * card. Layout is a full-width leaf of the public height field. draw reads bounds_ and source_
 * from the ImageLeaf base, so nothing appears until layout has set a positive width.
 */
#include "widgets/thumbnail.h"

#include <algorithm>

#include "platform/ui/draw/image_paint.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"
#include "platform/ui/format.h"

namespace reko::widgets {

namespace {

using mavo_ui::Circle;
using mavo_ui::Color;
using mavo_ui::Point;

// Cap for thumbnail_corner_radius; smaller cards get half their shorter side instead.
constexpr double k_max_radius = 12;
// Image corners use this fixed radius, while the placeholder and hairline use the clamped radius
// from thumbnail_corner_radius.
constexpr double k_image_radius = 12;
constexpr double k_play_disc_radius = 22;
constexpr double k_large_play_disc_radius = 36;
constexpr double k_progress_height = 4;
constexpr float k_badge_text_size = 11;
constexpr double k_badge_inset_right = 8;
// The badge top sits 26 px above the bottom edge; an 11 px label with 3 px padding makes the badge
// 17 px tall, leaving 9 px below it over the 4 px progress strip.
constexpr double k_badge_inset_bottom = 26;
constexpr double k_badge_padding_x = 6;
constexpr double k_badge_padding_y = 3;
constexpr double k_badge_radius = 4;

constexpr Color k_live_red = Color::rgb8(204, 0, 0);
constexpr Color k_progress_red = Color::rgb8(255, 0, 51);

}  // namespace

double thumbnail_corner_radius(const mavo_ui::Rect& bounds) {
    const mavo_ui::Rect r = bounds.normalized();
    // Normalizing first keeps a reversed rect from giving a negative size: 320×169 gives min(84.5,
    // 12) = 12, while 20×16 gives 8.
    return std::min(std::min(r.width(), r.height()) / 2, k_max_radius);
}

void draw_badge(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                std::string_view label, Color background, Color foreground, Point anchor, float size,
                bool right_aligned) {
    mavo_ui::TextStyle style;
    style.size = size;
    style.color = foreground;
    // The box width is the measured label plus padding on both sides, so the text must be measured
    // before a right-aligned box can be placed.
    const double width = text.measure_style(label, style).width + 2 * k_badge_padding_x;
    const double left = right_aligned ? anchor.x - width : anchor.x;
    const double top = anchor.y;
    // Height takes the font size as the line height rather than a measured one: 11 + 2×3 = 17.
    const mavo_ui::Rect box{left, top, left + width, top + size + 2 * k_badge_padding_y};
    scene.fill(transform, mavo_ui::RoundedRect{box, k_badge_radius}, background);
    // The text origin is inset by the same padding from the box's top-left corner.
    text.draw_style(scene, transform.pre_translate(left + k_badge_padding_x, top + k_badge_padding_y), label, style);
}

Thumbnail::Thumbnail(std::string key, uint32_t duration_seconds) : key_(std::move(key)), duration_(duration_seconds) {}

// Consumes an rvalue so it chains on a temporary, as in Thumbnail(key, d).with_source(store, url).
Thumbnail Thumbnail::with_source(std::optional<ImageStore> store, std::string url) && {
    set_source(std::move(store), std::move(url));
    return std::move(*this);
}

mavo_ui::widget::NodeId Thumbnail::build_layout(mavo_ui::widget::LayoutTree& tree, const mavo_ui::widget::Theme&,
                                                mavo_ui::widget::NodeRegistry& registry) {
    // Reads the public height when the tree is built, so screens must set it before build_layout.
    return build_leaf(tree, registry, mavo_ui::layout::Dimension::percent(1), mavo_ui::layout::Dimension::px(height));
}

void Thumbnail::draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                     const mavo_ui::widget::Theme&, const mavo_ui::widget::PaintCtx&) {
    if (bounds_.width() <= 0) return;
    const mavo_ui::RoundedRect shape{bounds_.normalized(), thumbnail_corner_radius(bounds_)};

    if (source_.image)
        mavo_ui::paint_image_cover(scene, transform, *source_.image, bounds_, k_image_radius);
    else
        paint_placeholder(scene, transform, shape);

    // This point is the badge's top-right corner, because the badge is drawn right-aligned.
    const Point badge_anchor{bounds_.x1 - k_badge_inset_right, bounds_.y1 - k_badge_inset_bottom};
    // Live takes precedence, so a live video shows LIVE even when it has a duration.
    if (live)
        draw_badge(scene, transform, text, "LIVE", k_live_red, Color::white(), badge_anchor, k_badge_text_size, true);
    else if (duration_ > 0)  // a playlist, or a video whose length is not known, has no timecode
        draw_badge(scene, transform, text, mavo_ui::format::timecode(duration_), Color::black().with_alpha8(200),
                   Color::white(), badge_anchor, k_badge_text_size, true);

    if (progress) paint_progress(scene, transform, *progress);

    mavo_ui::Stroke hairline;
    hairline.width = 1;
    hairline.join = mavo_ui::LineJoin::Round;
    hairline.cap = mavo_ui::LineCap::Round;
    hairline.miter_limit = 4;
    // Drawn last so the faint outline sits over the image, badge and progress strip.
    scene.stroke(transform, shape, hairline, Color::white().with_alpha8(20));
}

void Thumbnail::paint_placeholder(mavo_ui::Scene& scene, const mavo_ui::Affine& transform,
                                  const mavo_ui::RoundedRect& shape) const {
    const auto [from, to] = placeholder_colors(key_);
    const mavo_ui::Rect& b = bounds_;
    // The gradient runs diagonally from the top-left to the bottom-right corner.
    scene.fill(transform, shape, mavo_ui::gradient_with_stops({b.x0, b.y0}, {b.x1, b.y1}, from, to));
    // The clip keeps the discs, which reach past the edges, inside the rounded shape; the pop_clip
    // at the end must pair with it.
    scene.push_clip(transform, shape);
    // Two soft discs break up the flat gradient so neighbouring placeholders read as pictures.
    scene.fill(transform, Circle{{b.x1 - 30, b.y0 + 26}, 40}, Color::white().with_alpha8(18));
    scene.fill(transform, Circle{{b.x0 + 24, b.y1 - 18}, 52}, Color::black().with_alpha8(24));

    const Point c = b.center();
    // The triangle spans from d/4 left to d/2 right of centre and is d tall, so it sits inside the
    // disc: with d = 22, from x−5.5 to x+11.
    const double d = large ? k_large_play_disc_radius : k_play_disc_radius;
    scene.fill(transform, Circle{c, d}, Color::black().with_alpha8(110));
    mavo_ui::Path triangle;
    triangle.move_to({c.x - d / 4, c.y - d / 2});
    triangle.line_to({c.x - d / 4, c.y + d / 2});
    triangle.line_to({c.x + d / 2, c.y});
    triangle.close();
    scene.fill(transform, triangle, Color::white());
    scene.pop_clip();
}

void Thumbnail::paint_progress(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, float fraction) const {
    const mavo_ui::Rect& b = bounds_;
    // A faint full-width track is drawn first, then the red watched part over it: a fraction of
    // 0.25 on a 320 px card fills 80 px.
    scene.fill_rect(transform, {b.x0, b.y1 - k_progress_height, b.x1, b.y1}, Color::white().with_alpha8(60));
    scene.fill_rect(transform, {b.x0, b.y1 - k_progress_height, b.x0 + double(fraction) * b.width(), b.y1},
                    k_progress_red);
}

}  // namespace reko::widgets
