#pragma once
// The window's two panes: a navigation rail on the left and the content beside it. The rail
// takes its open fraction of the rail width (0 hides it, 1 shows it whole); the content takes
// the rest and the full height.

#include <memory>

#include "platform/ui/widget/widget.h"

namespace mavo_ui::widget::nav_split {

class NavSplit final : public Widget {
public:
    NavSplit(std::unique_ptr<Widget> rail, std::unique_ptr<Widget> content);

    // Below this width the window counts as compact.
    double compact_breakpoint = 760;
    double rail_width = 86;
    bool open = true;
    float open_fraction = 1;

    // Whether the last layout was narrower than the breakpoint.
    bool is_compact() const { return bounds_.width() < compact_breakpoint; }

    std::string_view type_name() const override { return "mavo_ui::widget::nav_split::NavSplit"; }

    void sync(mavo::doc::Document& document, const SyncCtx& ctx) override;
    NodeId build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) override;
    void apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) override;
    void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
              const PaintCtx& paint) override;
    void handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId node,
                      const LayoutTree& tree) override;

    std::span<const std::unique_ptr<Widget>> children() const override { return panes_; }
    std::span<std::unique_ptr<Widget>> children_mut() override { return panes_; }

    Rect bounds() const override { return bounds_; }
    bool needs_redraw() const override;
    void collect_damage(std::vector<Rect>& damage) const override;
    void mark_drawn() override;

private:
    bool rail_shown() const { return open && open_fraction > 0 && rail_width > 0; }

    // The rail first, then the content; either may be empty.
    std::unique_ptr<Widget> panes_[2];
    Rect bounds_;
    Rect rail_bounds_;
    bool dirty_ = true;
};

}  // namespace mavo_ui::widget::nav_split
