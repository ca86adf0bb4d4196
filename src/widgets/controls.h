#pragma once
// The on/off switch of the settings screen and the watch page. It shows the value the model had
// when the view was built and never flips itself: a toggle pushes its intent, and the rebuilt
// view shows the new value.

#include <optional>
#include <string>
#include <string_view>

#include "commands/intent.h"
#include "commands/intent_queue.h"
#include "platform/ui/widget/widget.h"

namespace reko::widgets {

class Switch final : public mavo_ui::widget::Widget {
public:
    static constexpr float k_width = 46;
    static constexpr float k_height = 26;

    Switch(Intent intent, IntentQueue queue, bool on);

    Switch with_id(std::string_view id) &&;
    Switch with_label(std::string_view label) &&;

    // Pushes a copy of the intent; the shown state stays as it is.
    void toggle();

    bool on() const { return on_; }
    bool hovered() const { return hovered_; }
    const std::optional<std::string>& label() const { return label_; }

    std::string_view type_name() const override { return "reko::widgets::controls::Switch"; }
    std::optional<std::string_view> id() const override;

    mavo_ui::widget::NodeId build_layout(mavo_ui::widget::LayoutTree& tree, const mavo_ui::widget::Theme& theme,
                                         mavo_ui::widget::NodeRegistry& registry) override;
    void apply_layout(const mavo_ui::widget::LayoutTree& tree, mavo_ui::widget::NodeId node, double origin_x,
                      double origin_y) override;
    void draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
              const mavo_ui::widget::Theme& theme, const mavo_ui::widget::PaintCtx& paint) override;
    void handle_event(const mavo_ui::widget::Event& event, const mavo_ui::widget::Modifiers& modifiers,
                      mavo_ui::widget::EventCtx& ctx, mavo_ui::widget::NodeId node,
                      const mavo_ui::widget::LayoutTree& tree) override;

    mavo_ui::Rect bounds() const override { return bounds_; }
    mavo_ui::widget::CursorCode cursor_shape(mavo_ui::Point point) const override;
    bool is_focusable() const override { return true; }
    void set_focus(bool focused) override;
    bool is_focused() const override { return focused_; }
    std::optional<mavo_ui::a11y::AccessNode> accessibility() const override;
    bool perform_action(uint8_t action) override;

    bool needs_redraw() const override { return dirty_; }
    void mark_drawn() override { dirty_ = false; }
    bool is_layout_dirty() const override { return bounds_.is_zero(); }

private:
    Intent intent_;
    std::optional<std::string> element_id_;
    std::optional<std::string> label_;
    IntentQueue queue_;
    mavo_ui::Rect bounds_;
    bool on_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool focused_ = false;
    bool dirty_ = true;
};

}  // namespace reko::widgets
