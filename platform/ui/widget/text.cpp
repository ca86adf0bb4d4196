#include "platform/ui/widget/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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
// Longer texts without a line limit are laid out in pieces, as far as they are shown.
constexpr size_t k_long_text_bytes = 2 * TextRenderer::k_piece_bytes;
// What one draw lays out at most of a long text (more than a window's height at any width the
// text is readable at): a jump to its end fills in over a few frames.
constexpr size_t k_long_text_pieces_per_draw = 3;
// A long text's narrowest box and the height of its lines not laid out yet are told from this
// much of its start: enough characters for their widths, few enough to cost no more than a title.
constexpr size_t k_long_text_sample_bytes = 512;

// Whether two styles lay out alike: the colour is applied when drawing.
bool same_layout_style(const TextStyle& a, const TextStyle& b) {
    return a.size == b.size && a.weight == b.weight && a.line_height == b.line_height && a.max_lines == b.max_lines &&
           a.align == b.align;
}

}  // namespace

float scaled_size(float size, float text_scale, const TextRenderer& text) {
    const float scale = std::isfinite(text_scale) && text_scale > 0 ? text_scale : 1.0f;
    return size * scale / text.scale_factor();
}

double widest_cluster(const TextLayout& layout) {
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout.pango_layout(), &count);
    if (!attrs || count <= 1) return 0;
    const std::vector<int> advance = layout.advances();

    // Clusters run from one place where characters may be wrapped apart to the next.
    int widest = 0;
    int cluster = 0;
    bool white = true;
    for (size_t i = 0; i + 1 < size_t(count) && i < advance.size(); ++i) {
        if (i > 0 && attrs[i].is_char_break) {
            if (!white) widest = std::max(widest, cluster);
            cluster = 0;
            white = true;
        }
        cluster += advance[i];
        white = white && attrs[i].is_white;
    }
    if (!white) widest = std::max(widest, cluster);
    return double(widest) / PANGO_SCALE;
}

std::string shown_text(std::string_view text) {
    const std::string cut = mavo::text::cut_to_bytes(text, k_longest_text_bytes);
    return mavo::text::without_bidi_controls(mavo::text::replace_control_chars(cut, "", /*keep_line_breaks=*/true));
}

std::string shown_paragraph(std::string_view text) { return mavo::text::on_one_line(shown_text(text)); }

Text::Text(std::string content_text, float size) : content_(shown_text(content_text)) { style.size = size; }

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
    // A limited text is one paragraph (see shown_paragraph); its content says what is shown.
    if (lines > 0) content_ = mavo::text::on_one_line(content_);
    return std::move(*this);
}

std::optional<std::string_view> Text::id() const {
    if (!element_id) return std::nullopt;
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

const Text::Kept* Text::find_kept(const TextRenderer& text, const TextStyle& scaled,
                                  const std::function<bool(const Kept&)>& wanted) const {
    for (const Kept& kept : kept_) {
        if (kept.layout && kept.renderer == &text && kept.renderer_scale == text.scale_factor() &&
            same_layout_style(kept.style, scaled) && wanted(kept))
            return &kept;
    }
    return nullptr;
}

std::shared_ptr<const TextLayout> Text::laid_out(TextRenderer& text, std::optional<double> width) {
    const TextStyle scaled = scaled_style(text);
    const double wanted = width ? *width : -1.0;
    if (const Kept* kept = find_kept(text, scaled, [wanted](const Kept& k) { return k.width == wanted; }))
        return kept->layout;
    Kept& slot = kept_[next_kept_];
    next_kept_ = (next_kept_ + 1) % kept_.size();
    slot = Kept{&text, text.scale_factor(), scaled, wanted, text.layout(content_, scaled, width)};
    return slot.layout;
}

std::shared_ptr<const TextLayout> Text::layout_for_width(TextRenderer& text, std::optional<double> width) {
    auto natural = laid_out(text, std::nullopt);
    if (!width || natural->metrics().width <= *width + k_wrap_tolerance) return natural;
    const double wrap = std::max(*width, 0.0) + k_wrap_tolerance;
    // A box is usually given the width its text measured at, a little less than the width it was
    // wrapped to: the lines wrapped wider all fit this width, and they are the lines measured,
    // so they are drawn rather than the whole text laid out again. Lines placed inside the width
    // (centred, at the end) need the width itself.
    if (style.align == TextAlign::Start) {
        const auto fits = [wrap](const Kept& k) { return k.width >= wrap && k.layout->metrics().width <= wrap; };
        if (const Kept* kept = find_kept(text, scaled_style(text), fits)) return kept->layout;
    }
    return laid_out(text, wrap);
}

// A long text's narrowest box is told from its start: a cluster wider than those further on is
// clipped rather than the whole text shaped to find it.
double Text::min_content_width(TextRenderer& text) {
    const TextStyle scaled = scaled_style(text);
    if (!min_content_ || !same_layout_style(min_content_->first, scaled))
        min_content_ =
            std::pair{scaled, widest_cluster(is_long() ? *long_sample(text) : *laid_out(text, std::nullopt))};
    return min_content_->second;
}

double Text::height_estimate(TextRenderer& text, double width) {
    const auto natural = laid_out(text, std::nullopt);
    double height = 0;
    uint64_t lines = 0;
    const uint64_t limit = style.max_lines > 0 ? style.max_lines : UINT64_MAX;
    for (const TextLayout::Line& line : natural->lines()) {
        const double wraps = width > 0 ? std::ceil((line.width - k_wrap_tolerance) / width) : 1.0;
        const uint64_t take = std::min(uint64_t(std::clamp(wraps, 1.0, 1.0e9)), limit - lines);
        height += double(take) * (line.bottom - line.top);
        lines += take;
        if (lines >= limit) break;
    }
    return height;
}

bool Text::is_long() const { return style.max_lines == 0 && content_.size() > k_long_text_bytes; }

std::shared_ptr<const TextLayout> Text::long_sample(TextRenderer& text) {
    return text.layout(mavo::text::utf8_prefix(content_, k_long_text_sample_bytes), scaled_style(text));
}

LongText& Text::long_text(TextRenderer& text, double width) {
    const TextStyle scaled = scaled_style(text);
    if (!long_ || long_renderer_ != &text || long_renderer_scale_ != text.scale_factor() ||
        !same_layout_style(long_->style(), scaled) || long_->width() != width) {
        long_.emplace(scaled, width);
        long_renderer_ = &text;
        long_renderer_scale_ = text.scale_factor();
    }
    return *long_;
}

// A long text takes the whole width it is given: its lines fill it, and one width keeps the
// pieces laid out for every pass of the solve and for drawing.
layout::Size<float> Text::measure_long(layout::Size<std::optional<float>> known,
                                       layout::Size<layout::AvailableSpace> available, TextRenderer& text) {
    if (known.width && known.height) return {*known.width, *known.height};
    std::optional<double> width = known.width;
    if (!width && available.width.is_definite()) width = available.width.value;
    const auto sample = long_sample(text);
    const LineSample lines = sample_lines(*sample);
    if (!width && available.width.kind == layout::AvailableSpace::Kind::MinContent) {
        const double narrowest = min_content_width(text);
        const double height =
            estimated_height(content_, std::max(narrowest, 1.0) * lines.bytes_per_pixel, lines.line_height);
        return {float(narrowest), known.height.value_or(float(height))};
    }
    if (!width) {
        // Unwrapped: as wide as its longest paragraph, a line for each.
        size_t longest = 0;
        for (size_t from = 0; from <= content_.size();) {
            const size_t end = std::min(content_.find('\n', from), content_.size());
            longest = std::max(longest, end - from);
            from = end + 1;
        }
        const double height = estimated_height(content_, double(content_.size()) + 1, lines.line_height);
        return {float(double(longest) / std::max(lines.bytes_per_pixel, 1.0e-9)), known.height.value_or(float(height))};
    }
    *width = std::max(*width, 0.0);
    return {float(*width), known.height.value_or(float(long_text(text, *width).height(content_, lines)))};
}

layout::Size<float> Text::measure(layout::Size<std::optional<float>> known,
                                  layout::Size<layout::AvailableSpace> available, TextRenderer& text) {
    if (is_long()) return measure_long(known, available, text);
    std::optional<double> width;
    if (known.width) {
        width = *known.width;
    } else if (available.width.is_definite()) {
        width = available.width.value;
    } else if (available.width.kind == layout::AvailableSpace::Kind::MinContent) {
        // Only a sizing pass asks for the narrowest box, and the text is never drawn that narrow
        // unless a later pass gives it that width: its height there is told from its unwrapped
        // lines, not from laying a long text out a character a line.
        const double narrowest = min_content_width(text);
        return {float(narrowest), known.height ? *known.height : float(height_estimate(text, narrowest))};
    }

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
    extent_changed_ = false;
}

void Text::draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme, const PaintCtx& paint) {
    if (is_long()) {
        draw_long(scene, transform, text, color.value_or(theme.text), paint);
        return;
    }
    auto laid = layout_for_width(text, double(laid_out_width_));
    // Text that does not fit its box (an unbreakable run, more lines than the box is high) must
    // not paint over its neighbours.
    const TextMetrics& metrics = laid->metrics();
    const bool overflows =
        metrics.width > bounds_.width() + k_wrap_tolerance || metrics.height > bounds_.height() + k_wrap_tolerance;
    if (overflows) scene.push_clip(transform, bounds_);
    scene.draw_text(transform.pre_translate(bounds_.x0, bounds_.y0), std::move(laid), color.value_or(theme.text));
    if (overflows) scene.pop_clip();
}

// What comes into view of a long text is laid out as it is drawn; the height it then knows goes
// to the next solve.
void Text::draw_long(Scene& scene, const Affine& transform, TextRenderer& text, Color shown_color,
                     const PaintCtx& paint) {
    LongText& pages = long_text(text, double(laid_out_width_));
    const double bottom = paint.visible ? paint.visible->y1 - bounds_.y0 : std::numeric_limits<double>::infinity();
    if (pages.lay_out_to(text, content_, bottom, k_long_text_pieces_per_draw)) extent_changed_ = true;
    if (pages.pieces().empty()) return;

    const bool overflows = pages.widest_line() > bounds_.width() + k_wrap_tolerance ||
                           pages.laid_height() > bounds_.height() + k_wrap_tolerance;
    if (overflows) scene.push_clip(transform, bounds_);
    for (const LongText::Piece& piece : pages.pieces()) {
        if (paint.is_culled(piece.layout->paint_bounds().translated(bounds_.x0, bounds_.y0 + piece.top))) continue;
        scene.draw_text(transform.pre_translate(bounds_.x0, bounds_.y0 + piece.top), piece.layout, shown_color);
    }
    if (overflows) scene.pop_clip();
}

}  // namespace mavo_ui::widget::text
