/*
 * Declares a widget drawing one glyph, with public fields its owner sets directly; its private
 * state starts as not laid out and needing a redraw, so the first frame both lays it out and
 * paints it.
 */
#pragma once
// One glyph of the toolkit's icon set in a square of the given side.

#include <cstdint>

#include "platform/ui/draw/icon.h"
#include "platform/ui/widget/widget.h"

namespace mavo_ui::widget::icon {

class IconWidget final : public Widget {
public:
    IconWidget(mavo_ui::icon::Glyph glyph, float size, Color color);

    mavo_ui::icon::Glyph glyph;
    // The side of the square box in layout pixels, used for both width and height.
    float size;
    Color color;
    double stroke_width = mavo_ui::icon::k_default_stroke_width;
    uint8_t style = mavo_ui::icon::k_style_outline;

    std::string_view type_name() const override { return "mavo_ui::widget::icon::IconWidget"; }

    NodeId build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) override;
    void apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) override;
    void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
              const PaintCtx& paint) override;

    Rect bounds() const override { return bounds_; }
    // Cleared by mark_drawn and set again only when apply_layout finds the box moved or resized;
    // assigning glyph, color or style does not set it.
    bool needs_redraw() const override { return dirty_; }
    void mark_drawn() override { dirty_ = false; }
    bool is_layout_dirty() const override { return !laid_out_; }

private:
    Rect bounds_;
    bool laid_out_ = false;
    bool dirty_ = true;
};

}  // namespace mavo_ui::widget::icon
