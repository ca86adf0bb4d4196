#pragma once
// The container every screen is built from: a row, column, block or auto-fill grid of children
// with padding, gap, sizes, alignment, an optional painted surface and an optional clip.
// Given an intent or an action binding it is also the program's button: it then tracks hover,
// press and focus, activates on a primary click or on Enter or Space, and describes itself to
// assistive technology. Floating and modal children make overlays.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/intent.h"
#include "commands/intent_queue.h"
#include "platform/ui/widget/widget.h"
#include "widgets/layout_values.h"

namespace reko::widgets::flex {

namespace ui = mavo_ui::widget;

enum class FlexAlign : uint8_t { Start = 0, Center = 1, End = 2, Stretch = 3 };
enum class FlexJustify : uint8_t { Start = 0, Center = 1, End = 2, SpaceBetween = 3 };

inline constexpr uint8_t k_row = 0;
inline constexpr uint8_t k_column = 1;

struct Padding {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    bool operator==(const Padding&) const = default;
};

class Flex final : public ui::Widget {
public:
    // 0 row, 1 column.
    explicit Flex(uint8_t direction);
    static Flex row() { return Flex(k_row); }
    static Flex column() { return Flex(k_column); }

    Flex(Flex&&) = default;
    Flex& operator=(Flex&&) = default;

    Flex with_padding(float padding) &&;
    Flex with_id(std::string id) &&;
    // The accessible name; also the tooltip unless one is set already.
    Flex with_label(std::string label) &&;
    Flex with_label(std::string_view label) && { return std::move(*this).with_label(std::string(label)); }
    Flex with_label(const char* label) && { return std::move(*this).with_label(std::string(label)); }
    // Activation pushes the intent; label and tooltip become its description.
    Flex with_intent(IntentQueue queue, Intent intent) &&;
    // Activation emits through the binding instead; any intent is dropped.
    Flex with_binding(mavo_actions::ActionBinding binding) &&;
    // The first time any of the box is drawn where it can be seen (scrolled into view), the
    // record is told to the application through the queue.
    Flex with_unknown(IntentQueue queue, UnknownRecord record) &&;

    Flex child(std::unique_ptr<ui::Widget> widget) &&;
    template <class W>
    requires std::derived_from<std::remove_cvref_t<W>, ui::Widget> Flex child(W&& widget) && {
        return std::move(*this).child(std::make_unique<std::remove_cvref_t<W>>(std::forward<W>(widget)));
    }
    template <class W>
    Flex child_if(bool condition, W&& widget) && {
        if (!condition) return std::move(*this);
        return std::move(*this).child(std::forward<W>(widget));
    }

    // Pushes the intent or emits the binding; whether something was triggered.
    bool activate();
    bool is_interactive() const { return emitter_.has_value() || (queue_.has_value() && intent_.has_value()); }

    // Fill, then a border drawn wholly inside the rectangle over the fill.
    static void paint_surface(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, const Rect& rect,
                              const Surface& surface);

    // Configuration, set directly by the screens.
    std::optional<Surface> surface;
    std::optional<Surface> hover_surface;
    std::optional<float> min_width;
    std::optional<float> min_height;
    std::optional<float> max_width;
    // Auto-fill grid mode with this minimum column width (px, before the text scale).
    std::optional<float> grid;
    FlexSize width;
    FlexSize height;
    Padding padding;
    float gap = 0;
    float grow = 0;
    float shrink = 0;
    uint8_t direction = k_row;
    bool wrap = false;
    bool block = false;
    bool clip = false;
    bool modal = false;
    bool floating = false;
    FlexAlign align = FlexAlign::Center;
    FlexJustify justify = FlexJustify::Start;

    bool is_hovered() const { return hovered_; }
    bool is_pressed() const { return pressed_; }
    const std::optional<std::string>& label() const { return label_; }
    const ui::ActionEmitter* emitter() const { return emitter_ ? &*emitter_ : nullptr; }

    std::string_view type_name() const override { return "reko::widgets::flex::Flex"; }
    std::string_view debug_name() const override { return "Flex"; }
    std::optional<std::string_view> id() const override;

    void sync(mavo::doc::Document& document, const ui::SyncCtx& ctx) override;
    ui::NodeId build_layout(ui::LayoutTree& tree, const ui::Theme& theme, ui::NodeRegistry& registry) override;
    void apply_layout(const ui::LayoutTree& tree, ui::NodeId node, double origin_x, double origin_y) override;
    void draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
              const ui::Theme& theme, const ui::PaintCtx& paint) override;
    void draw_with_presence(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                            const ui::Theme& theme, const ui::PresenceCtx& presence) override;
    void handle_event(const ui::Event& event, const ui::Modifiers& modifiers, ui::EventCtx& ctx, ui::NodeId node,
                      const ui::LayoutTree& tree) override;

    std::span<const std::unique_ptr<ui::Widget>> children() const override { return children_; }
    std::span<std::unique_ptr<ui::Widget>> children_mut() override { return children_; }

    Rect bounds() const override { return bounds_; }
    ui::CursorCode cursor_shape(mavo_ui::Point point) const override;
    std::optional<std::string_view> tooltip() const override;
    bool is_focusable() const override { return is_interactive(); }
    void set_focus(bool focused) override;
    bool is_focused() const override { return focused_; }
    std::optional<mavo_ui::a11y::AccessNode> accessibility() const override;
    bool perform_action(uint8_t action) override;

    std::vector<ui::ControlBindingMetadata> control_action_bindings() const override;
    std::optional<ui::ControlInvocation> take_control_invocation() override;
    void refresh_control_action_availability(const mavo_actions::AvailabilityContext& context) override;

    bool needs_redraw() const override;
    // Its own box when its look changed (hover, press, focus), else its children's damage.
    void collect_damage(std::vector<Rect>& damage) const override;
    void mark_drawn() override;
    bool is_layout_dirty() const override;
    bool take_structure_dirty() override;
    bool wants_pointer_capture() const override;
    bool is_floating() const override { return floating; }

    // The style build_layout gives this container's node.
    mavo_ui::layout::Style layout_style(const ui::Theme& theme) const;

private:
    template <class Draw>
    void paint(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, Draw&& draw_child);
    void dispatch_to_children(const ui::Event& event, const ui::Modifiers& modifiers, ui::EventCtx& ctx,
                              std::span<const ui::NodeId> nodes, const ui::LayoutTree& tree, bool floating_ones);
    void handle_own(const ui::Event& event, ui::EventCtx& ctx);

    std::vector<std::unique_ptr<ui::Widget>> children_;
    void tell_shown();

    std::optional<IntentQueue> queue_;
    std::optional<Intent> intent_;
    std::optional<IntentQueue> shown_queue_;
    std::optional<UnknownRecord> unknown_;
    std::optional<ui::ActionEmitter> emitter_;
    std::optional<std::string> label_;
    std::optional<std::string> tooltip_;
    std::optional<std::string> id_;
    Rect bounds_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool focused_ = false;
    bool dirty_ = true;
};

}  // namespace reko::widgets::flex

namespace reko::widgets {
using flex::Flex;
using flex::FlexAlign;
using flex::FlexJustify;
}  // namespace reko::widgets
