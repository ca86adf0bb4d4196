#pragma once
// A viewport over one child that may be taller or wider than it. Scrolling only moves the child
// (the next apply_layout places it at the new offset), so it never asks for a new layout solve.
// The offset can live in a cell shared with whoever builds the view, so it survives rebuilds.

#include <memory>
#include <optional>

#include "platform/ui/widget/widget.h"

namespace mavo_ui::widget::scrollable {

struct ScrollOffset {
    float x = 0;
    float y = 0;

    bool operator==(const ScrollOffset&) const = default;
};

using OffsetCell = std::shared_ptr<ScrollOffset>;

struct AxisSettings {
    // Pixels one wheel line moves.
    float line_length = 24;
    // The largest share of the viewport one wheel event may move, so some of what was seen stays
    // in view; 0 for no limit.
    float max_step = 0;
};

struct ScrollSettings {
    // Where a view without a persisted offset starts.
    std::optional<ScrollOffset> offset;
    // Multiplies every wheel distance.
    float wheel_factor = 1;
    AxisSettings horizontal;
    AxisSettings vertical;
    // Width of the gutter the scroll thumb is drawn in; 0 draws no thumb.
    float scrollbar_width = 0;
};

class Scrollable final : public Widget {
public:
    static Scrollable with_child(std::unique_ptr<Widget> child, ScrollSettings settings);
    Scrollable with_persisted_offset(OffsetCell cell) &&;

    ScrollSettings settings;

    // The offset in use: the persisted one, limited to the content at the last layout.
    ScrollOffset offset() const { return shown_; }

    std::string_view type_name() const override { return "mavo_ui::widget::scrollable::Scrollable"; }

    void sync(mavo::doc::Document& document, const SyncCtx& ctx) override;
    NodeId build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) override;
    void apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) override;
    void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
              const PaintCtx& paint) override;
    void handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId node,
                      const LayoutTree& tree) override;

    std::span<const std::unique_ptr<Widget>> children() const override { return {&child_, child_ ? 1u : 0u}; }
    std::span<std::unique_ptr<Widget>> children_mut() override { return {&child_, child_ ? 1u : 0u}; }

    Rect bounds() const override { return viewport_; }
    std::optional<Rect> child_clip_rect() const override { return viewport_; }
    bool needs_redraw() const override;
    // Scrolling repaints the viewport; otherwise what changed of the child, as far as it shows.
    void collect_damage(std::vector<Rect>& damage) const override;
    void mark_drawn() override;

private:
    Scrollable(std::unique_ptr<Widget> child, ScrollSettings settings);

    ScrollOffset wanted() const;
    void store(ScrollOffset offset);
    bool scroll_by_wheel(const Wheel& wheel);
    void paint_thumb(Scene& scene, const Affine& transform, const Theme& theme) const;

    std::unique_ptr<Widget> child_;
    OffsetCell cell_;
    ScrollOffset own_offset_;
    ScrollOffset shown_;
    ScrollOffset max_offset_;
    Rect viewport_;
    Size content_;
    std::optional<Point> last_pointer_;
    bool dirty_ = true;
};

}  // namespace mavo_ui::widget::scrollable
