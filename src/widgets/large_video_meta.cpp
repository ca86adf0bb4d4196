/*
 * Lays out a title and two meta lines stacked in a full-width leaf whose height the layout engine
 * asks for. build_layout records the theme's text scale, measure uses it to size each line and
 * keeps the two lower lines' offsets and the total height, and draw places the lines at those
 * offsets. So build_layout must precede measure, and measure precede draw, or draw uses stale or
 * zero offsets.
 */
#include "widgets/large_video_meta.h"

#include <algorithm>
#include <optional>

#include "platform/ui/draw/text_renderer.h"
#include "platform/ui/widget/text.h"
#include "widgets/layout_values.h"

namespace reko::widgets {

namespace {

namespace w = mavo_ui::widget;
using mavo_ui::layout::AvailableSpace;

// Sizes and gaps are in pixels at text scale 1; measure multiplies them by the scale.
constexpr float k_title_size = 14.5f;
constexpr float k_meta_size = 12.5f;
constexpr float k_line_height = 1.25f;
// Width assumed when the engine asks for the max-content size.
constexpr float k_max_content_width = 900;
constexpr float k_gap_above_second = 12;
constexpr float k_gap_above_third = 8;
constexpr float k_gap_below = 18;
// A title from outside shows at most three lines and each meta line one, the last ending in "…".
constexpr uint32_t k_title_lines = 3;
constexpr uint32_t k_meta_lines = 1;

// Colour defaults to white for measuring; draw passes the theme's colours.
mavo_ui::TextStyle style_of(float size, uint32_t max_lines, mavo_ui::Color color = mavo_ui::Color::white()) {
    mavo_ui::TextStyle style;
    style.size = size;
    style.line_height = k_line_height;
    style.max_lines = max_lines;
    style.color = color;
    return style;
}

}  // namespace

LargeVideoMeta::LargeVideoMeta(std::string title, std::string second_line, std::string third_line)
    : title_(mavo_ui::widget::text::shown_paragraph(title)),
      // Each meta line is one line: a break inside a creator's name would start a second.
      second_line_(mavo_ui::widget::text::shown_paragraph(second_line)),
      third_line_(mavo_ui::widget::text::shown_paragraph(third_line)) {}

float LargeVideoMeta::size_factor(const mavo_ui::TextRenderer& text) const {
    // A renderer reporting zero or less counts as scale 1. Example: text scale 1.5 over renderer
    // scale 2 gives 0.75, so a 14.5 title is asked at 10.875 and the renderer draws it at 21.75,
    // which is 14.5 times 1.5.
    const float renderer_scale = text.scale_factor() > 0 ? text.scale_factor() : 1.0f;
    return text_scale_ / renderer_scale;
}

w::NodeId LargeVideoMeta::build_layout(w::LayoutTree& tree, const w::Theme& theme, w::NodeRegistry& registry) {
    text_scale_ = theme.text_scale;
    mavo_ui::layout::Style style;
    style.size.width = mavo_ui::layout::Dimension::percent(1);
    const auto node = leaf_node(tree, style);
    registry.register_node(node, *this);
    return node;
}

mavo_ui::layout::Size<float> LargeVideoMeta::measure(mavo_ui::layout::Size<std::optional<float>> known,
                                                     mavo_ui::layout::Size<AvailableSpace> available,
                                                     mavo_ui::TextRenderer& text) {
    float width = 1;
    if (known.width) {
        width = *known.width;
    } else {
        switch (available.width.kind) {
            case AvailableSpace::Kind::Definite:
                width = available.width.value;
                break;
            case AvailableSpace::Kind::MinContent:
                // Min-content is as narrow as possible, so the text wraps at every chance.
                width = 1;
                break;
            case AvailableSpace::Kind::MaxContent:
                width = k_max_content_width;
                break;
        }
    }
    // Wrapping never runs at a zero or negative width.
    width = std::max(width, 1.0f);

    const float f = size_factor(text);
    const double wrap = width;
    const float h1 = float(text.measure_style(title_, style_of(k_title_size * f, k_title_lines), wrap).height);
    const float h2 = float(text.measure_style(second_line_, style_of(k_meta_size * f, k_meta_lines), wrap).height);
    const float h3 = float(text.measure_style(third_line_, style_of(k_meta_size * f, k_meta_lines), wrap).height);

    const float t = text_scale_;
    // The title starts at the top; the gaps scale with the text while line heights come from the
    // renderer. Example at scale 1 with heights 36, 16 and 16: second line at 48, third at 72,
    // total 106.
    second_offset_ = k_gap_above_second * t + h1;
    third_offset_ = second_offset_ + h2 + k_gap_above_third * t;
    height_ = third_offset_ + h3 + k_gap_below * t;
    return {width, height_};
}

void LargeVideoMeta::apply_layout(const w::LayoutTree& tree, w::NodeId node, double origin_x, double origin_y) {
    const mavo_ui::Rect rect = node_rect(tree, node, origin_x, origin_y);
    // A moved or resized block must be redrawn.
    if (rect != bounds_) dirty_ = true;
    bounds_ = rect;
}

void LargeVideoMeta::draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                          const w::Theme& theme, const w::PaintCtx&) {
    // Drawn at the same sizes the lines were measured at, so the text fills exactly the height
    // the card made room for.
    const float f = size_factor(text);
    // Lines wrap at the laid-out width and sit at the offsets from the last measure.
    const double wrap = bounds_.width();
    const double x = bounds_.x0;
    text.draw_style(scene, transform.pre_translate(x, bounds_.y0), title_,
                    style_of(k_title_size * f, k_title_lines, theme.text), wrap);
    text.draw_style(scene, transform.pre_translate(x, bounds_.y0 + second_offset_), second_line_,
                    style_of(k_meta_size * f, k_meta_lines, theme.muted_text), wrap);
    text.draw_style(scene, transform.pre_translate(x, bounds_.y0 + third_offset_), third_line_,
                    style_of(k_meta_size * f, k_meta_lines, theme.muted_text), wrap);
}

}  // namespace reko::widgets
