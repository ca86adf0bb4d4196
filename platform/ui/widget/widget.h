#pragma once
// The widget interface. Every element on screen is a retained widget owned by its parent; the
// frame drives the tree once per frame: sync, build_layout (when the structure changed), the
// layout solve (when something needs measuring), apply_layout, draw, then input through
// handle_event and the dirty and wake-up queries between frames.
//
// Operations a widget does not implement answer from the defaults here, most of them by
// recursing over `children` in list order: broadcast (every child), any (stops at the first
// true), OR over all (every child asked, for queries that also clear state), first answer,
// earliest deadline, and collect (each child's list appended in order).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/actions/action_binding.h"
#include "platform/actions/action_emitter.h"
#include "platform/actions/action_host.h"
#include "platform/actions/resource.h"
#include "platform/base/result.h"
#include "platform/ui/draw/geometry.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/layout/layout_tree.h"
#include "platform/ui/widget/access_node.h"
#include "platform/ui/widget/event.h"
#include "platform/ui/widget/node_registry.h"
#include "platform/ui/widget/presence.h"

namespace mavo_ui::search::provider {
class SearchProvider;
}

namespace mavo_ui::persist {
struct Health;
class Prepared;
}  // namespace mavo_ui::persist

namespace mavo_ui::wake {
class WakeHandle;
}

namespace mavo_ui::widget {

using layout::LayoutTree;
using layout::NodeId;
using theme::Theme;

using ActionEmitter = mavo_actions::ActionEmitter;
using ControlBindingMetadata = mavo_actions::ControlBindingMetadata;
using ControlInvocation = mavo_actions::ControlInvocation;

using Clock = std::chrono::steady_clock;

// Cursor codes a widget asks for.
using CursorCode = uint8_t;
inline constexpr CursorCode k_cursor_pointer = 3;
inline constexpr CursorCode k_cursor_text = 8;
inline constexpr CursorCode k_cursor_none = 255;

// Passed to every sync of one frame.
struct SyncCtx {
    Clock::time_point frame_time{};
    // How keeping the document on disk goes, when the window keeps it there.
    const persist::Health* storage = nullptr;
    // Wakes the window's loop from another thread, when there is a window to wake.
    const wake::WakeHandle* wake = nullptr;
    // What the thread that read the document's file made of it for the application, once the
    // document is the file's: the root moves out what it uses.
    std::unique_ptr<persist::Prepared>* prepared = nullptr;
};

// The one optional mode value of a hosted video player, reachable without knowing which widget
// hosts the player.
class PlayerControl {
public:
    virtual ~PlayerControl() = default;
    // The mode value, or 2 while it has never been set.
    virtual uint8_t player_option() const = 0;
    virtual std::pair<int64_t, bool> player_value() const = 0;
    virtual void set_player_option(uint8_t option) = 0;
};

// An invoked operation as the registry routes it to the widget tree.
struct Operation {
    mavo_actions::OperationClass declared_class = mavo_actions::OperationClass::None;
    mavo_actions::EncodedAction action;
};

struct PermissionContext {
    bool allow_privileged = false;
    bool allow_destructive = false;

    static PermissionContext permissive() { return {true, true}; }
};

struct OperationOutcome {
    enum class Kind : uint8_t { NotHandled, Handled, Stop };

    Kind kind = Kind::NotHandled;
    mavo::Status result;  // Handled only: whether performing it succeeded

    static OperationOutcome not_handled() { return {}; }
    static OperationOutcome handled(mavo::Status result = {}) { return {Kind::Handled, std::move(result)}; }
    static OperationOutcome stop() { return {Kind::Stop, {}}; }
};

using SearchProviderList = std::vector<std::shared_ptr<search::provider::SearchProvider>>;

// Antialiased edges reach a little past a widget's bounds: each damaged rectangle is grown by
// this much, in logical pixels, before it is repainted.
inline constexpr double k_damage_margin = 1;

class Widget {
public:
    virtual ~Widget() = default;

    // The full type path ("mavo_ui::widget::text::Text").
    virtual std::string_view type_name() const = 0;

    virtual const PlayerControl* as_player_control() const { return nullptr; }
    virtual PlayerControl* as_player_control_mut() { return nullptr; }

    virtual void sync(mavo::doc::Document& document, const SyncCtx& ctx);

    // Creates this widget's layout node (after its children's), registers it and answers it.
    virtual NodeId build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) = 0;
    // The content size of a leaf, reached through the node registry during the layout solve.
    virtual layout::Size<float> measure(layout::Size<std::optional<float>> known,
                                        layout::Size<layout::AvailableSpace> available, TextRenderer& text);
    // Stores the computed rectangle; origin is the parent's top-left corner in window space.
    virtual void apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) = 0;
    virtual void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                      const PaintCtx& paint) = 0;

    virtual void handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId node,
                              const LayoutTree& tree);

    // Display order. Spans over the owning pointers, so walking the tree allocates nothing.
    virtual std::span<const std::unique_ptr<Widget>> children() const { return {}; }
    virtual std::span<std::unique_ptr<Widget>> children_mut() { return {}; }
    template <class F>
    void for_each_child(F&& visit) const {
        for (const auto& child : children())
            if (child) visit(static_cast<const Widget&>(*child));
    }

    virtual std::span<const std::string_view> action_namespaces() const { return {}; }
    virtual std::set<std::string_view> all_action_namespaces() const;

    // The last segment of the type name.
    virtual std::string_view debug_name() const;
    virtual std::optional<std::string_view> id() const { return std::nullopt; }

    virtual Rect bounds() const = 0;
    virtual std::optional<Rect> child_clip_rect() const { return std::nullopt; }

    virtual CursorCode cursor_shape(Point point) const;
    virtual std::optional<std::string_view> tooltip() const { return std::nullopt; }
    // The bounds and a copy of the tooltip when the point is inside and the tooltip not empty.
    virtual std::optional<std::pair<Rect, std::string>> tooltip_at(Point point) const;

    virtual bool is_focusable() const { return false; }
    virtual void set_focus(bool focused);
    virtual bool is_focused() const { return false; }
    virtual std::optional<Rect> ime_cursor_rect() const { return std::nullopt; }

    virtual std::optional<a11y::AccessNode> accessibility() const { return std::nullopt; }
    virtual bool perform_action(uint8_t action);
    virtual bool dispatch_action(uint8_t action) { return perform_action(action); }
    // Keyboard shortcuts routed to a control by id: "mavo.key-action:<name>:<n>/<n>/...".
    virtual bool perform_key_action(std::string_view key_action_id, uint8_t action);

    virtual std::optional<ControlInvocation> take_control_invocation();
    virtual std::vector<ControlBindingMetadata> control_action_bindings() const;
    virtual bool has_action_control_bindings() const { return !control_action_bindings().empty(); }
    virtual void refresh_control_action_availability(const mavo_actions::AvailabilityContext& context);

    virtual bool needs_idle_sync() const { return false; }
    virtual void action_resources(std::vector<mavo_actions::Resource>& out) const;
    virtual SearchProviderList search_providers() const { return {}; }
    virtual std::optional<std::vector<mavo_actions::ActionReport>> take_action_host_output() { return std::nullopt; }

    virtual OperationOutcome perform_operation(const Operation& operation, bool route_to_children,
                                               const PermissionContext& permissions);
    virtual OperationOutcome perform_operation_in_tree(const Operation& operation, bool route_to_children,
                                                       const PermissionContext& permissions) {
        return perform_operation(operation, route_to_children, permissions);
    }

    virtual bool wants_pointer_capture() const { return false; }
    virtual bool is_floating() const { return false; }
    virtual bool needs_animation_frame() const;
    virtual std::optional<Clock::time_point> next_wake_deadline() const;

    // Answers whether the structure changed since the last call, and clears that.
    virtual bool take_structure_dirty();
    virtual bool needs_redraw() const;
    // The rectangles whose look changed; the window grows each by k_damage_margin before it
    // repaints them.
    virtual void collect_damage(std::vector<Rect>& damage) const;
    virtual void mark_drawn();
    // The window has closed. Whatever the widget (or a child) writes behind the window is written
    // before this returns: the process may end right after without taking the widget apart.
    virtual void window_closed();
    virtual bool is_layout_dirty() const;
    virtual bool layout_needs_measure() const;

    virtual void draw_with_presence(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                                    const PresenceCtx& presence);
    virtual void draw_overlay(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                              const PaintCtx& paint);

protected:
    Widget() = default;
    Widget(const Widget&) = default;
    Widget(Widget&&) = default;
    Widget& operator=(const Widget&) = default;
    Widget& operator=(Widget&&) = default;
};

// A key-action id's path ("mavo.key-action:name:1/2/3" gives 1, 2, 3); none when the id is
// malformed: another prefix, no second colon, an empty path or a piece that is not 0 to 255.
std::optional<std::vector<uint8_t>> parse_key_action_path(std::string_view key_action_id);

// Child recursion behind the defaults, for widgets that answer for their children themselves.
template <class F>
bool children_any(const Widget& widget, F&& ask) {
    for (const auto& child : widget.children())
        if (child && ask(static_cast<const Widget&>(*child))) return true;
    return false;
}

template <class F>
auto children_first_result(Widget& widget, F&& ask) -> decltype(ask(widget)) {
    for (auto& child : widget.children_mut())
        if (child)
            if (auto answer = ask(*child)) return answer;
    return {};
}

template <class F>
auto children_first_record(const Widget& widget, F&& ask) -> decltype(ask(widget)) {
    for (const auto& child : widget.children())
        if (child)
            if (auto answer = ask(static_cast<const Widget&>(*child))) return answer;
    return {};
}

std::optional<ControlInvocation> children_take_control_invocation(Widget& widget);

// What a container reports as damaged when its own look is unchanged: its children's damage.
void children_collect_damage(const Widget& widget, std::vector<Rect>& damage);

template <class T, class F>
void children_flat_map(const Widget& widget, std::vector<T>& out, F&& collect) {
    for (const auto& child : widget.children())
        if (child) {
            auto part = collect(static_cast<const Widget&>(*child));
            out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        }
}

}  // namespace mavo_ui::widget
