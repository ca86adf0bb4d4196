#include "platform/ui/widget/text.h"

#include <algorithm>
#include <cmath>

#include <pango/pango.h>

#include "platform/base/text.h"
#include "platform/ui/widget/layout_helpers.h"

namespace mavo_ui::widget::text {

namespace {

// A box computed from a measured width can come back a hair narrower after float rounding;
// wrapping at exactly that width would push the last word onto a line the box has no room for.
constexpr double k_wrap_tolerance = 0.5;
// Far more than any box shows; laying out a megabyte of text would stall the frame.
constexpr size_t k_longest_text_bytes = 32 * 1024;

}  // namespace

float scaled_size(float size, float text_scale, const TextRenderer& text) {
    const float scale = std::isfinite(text_scale) && text_scale > 0 ? text_scale : 1.0f;
    return size * scale / text.scale_factor();
}

double widest_unbreakable_run(const TextLayout& layout) {
    PangoLayout* pl = layout.pango_layout();
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(pl, &count);
    const char* text = pango_layout_get_text(pl);
    if (!attrs || count <= 1 || !text)
        return layout.metrics().width;

    // Byte offset of every character position, the end included.
    std::vector<int> offsets;
    offsets.reserve(size_t(count));
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        offsets.push_back(int(p - text));
        if (*p)
            p = g_utf8_next_char(p);
    }

    auto x_at = [&](int index) {
        int line = 0;
        int x = 0;
        pango_layout_index_to_line_x(pl, offsets[size_t(index)], FALSE, &line, &x);
        return double(x) / PANGO_SCALE;
    };

    double widest = 0;
    int start = 0;
    for (int i = 1; i < count; ++i) {
        if (!attrs[i].is_line_break && i != count - 1)
            continue;
        int end = i;
        while (end > start && attrs[end - 1].is_white)
            --end;
        if (end > start)
            widest = std::max(widest, x_at(end) - x_at(start));
        start = i;
    }
    return widest;
}

std::string shown_text(std::string_view text) {
    return mavo::text::without_bidi_controls(mavo::text::cut_to_bytes(text, k_longest_text_bytes));
}

Text::Text(std::string content_text, float size) : content(shown_text(content_text)) { style.size = size; }

Text Text::with_color(Color c) && {
    color = c;
    return std::move(*this);
}

Text Text::with_id(std::string id) && {
    element_id = std::move(id);
    return std::move(*this);
}

Text Text::with_weight(FontWeight weight) && {
    style.weight = weight;
    return std::move(*this);
}

Text Text::with_max_lines(uint32_t lines) && {
    style.max_lines = lines;
    return std::move(*this);
}

std::optional<std::string_view> Text::id() const {
    if (!element_id)
        return std::nullopt;
    return std::string_view(*element_id);
}

NodeId Text::build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) {
    text_scale_ = theme.text_scale;
    const NodeId node = tree.new_leaf(layout::Style{});
    registry.register_node(node, *this);
    return node;
}

TextStyle Text::scaled_style(const TextRenderer& text) const {
    TextStyle scaled = style;
    scaled.size = scaled_size(style.size, text_scale_, text);
    return scaled;
}

std::shared_ptr<const TextLayout> Text::layout_for_width(TextRenderer& text, std::optional<double> width) {
    const TextStyle scaled = scaled_style(text);
    auto natural = text.layout(content, scaled);
    if (!width || natural->metrics().width <= *width + k_wrap_tolerance)
        return natural;
    return text.layout(content, scaled, std::max(*width, 0.0) + k_wrap_tolerance);
}

double Text::min_content_width(TextRenderer& text) {
    const float size = scaled_style(text).size;
    if (!min_content_ || min_content_->first != size)
        min_content_ = std::pair{size, widest_unbreakable_run(*text.layout(content, scaled_style(text)))};
    return min_content_->second;
}

layout::Size<float> Text::measure(layout::Size<std::optional<float>> known,
                                  layout::Size<layout::AvailableSpace> available, TextRenderer& text) {
    std::optional<double> width;
    if (known.width)
        width = *known.width;
    else if (available.width.is_definite())
        width = available.width.value;
    else if (available.width.kind == layout::AvailableSpace::Kind::MinContent)
        width = min_content_width(text);

    const TextMetrics& metrics = layout_for_width(text, width)->metrics();
    float w = float(metrics.width);
    if (known.width)
        w = *known.width;
    else if (width)
        w = std::min(w, float(*width));
    return {w, known.height ? *known.height : float(metrics.height)};
}

void Text::apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) {
    const layout::Layout computed = node_layout_or_zero(tree, node);
    dirty_ |= store_rect(bounds_, rect_of(computed, origin_x, origin_y));
    laid_out_width_ = computed.size.width;
    laid_out_ = true;
}

void Text::draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme, const PaintCtx&) {
    auto laid = layout_for_width(text, double(laid_out_width_));
    // Text that does not fit its box (an unbreakable run, more lines than the box is high) must
    // not paint over its neighbours.
    const TextMetrics& metrics = laid->metrics();
    const bool overflows = metrics.width > bounds_.width() + k_wrap_tolerance ||
                           metrics.height > bounds_.height() + k_wrap_tolerance;
    if (overflows) scene.push_clip(transform, bounds_);
    scene.draw_text(transform.pre_translate(bounds_.x0, bounds_.y0), std::move(laid), color.value_or(theme.text));
    if (overflows) scene.pop_clip();
}

}  // namespace mavo_ui::widget::text
