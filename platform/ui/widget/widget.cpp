/*
 * Default answers of Widget's virtuals, used by widgets that don't override them. Most walk
 * children in list order, skip empty slots, and either broadcast, stop at the first true or first
 * answer, combine all answers, or append each child's list. A leaf's defaults report nothing,
 * except that it always asks to be redrawn and laid out. parse_key_action_path checks key-action
 * ids and splits their numeric path.
 */
#include "platform/ui/widget/widget.h"

#include <algorithm>
#include <charconv>

namespace mavo_ui::widget {

namespace {

constexpr std::string_view k_key_action_prefix = "mavo.key-action:";

}  // namespace

void Widget::sync(mavo::doc::Document&, const SyncCtx&) {}

layout::Size<float> Widget::measure(layout::Size<std::optional<float>>, layout::Size<layout::AvailableSpace>,
                                    TextRenderer&) {
    return {};
}

void Widget::handle_event(const Event&, const Modifiers&, EventCtx&, NodeId, const LayoutTree&) {}

// A union over the whole subtree; a namespace declared by several widgets appears once.
std::set<std::string_view> Widget::all_action_namespaces() const {
    std::set<std::string_view> all(action_namespaces().begin(), action_namespaces().end());
    for_each_child([&](const Widget& child) {
        auto below = child.all_action_namespaces();
        all.insert(below.begin(), below.end());
    });
    return all;
}

std::string_view Widget::debug_name() const {
    std::string_view name = type_name();
    // "mavo_ui::widget::text::Text" gives "Text"; a name without "::" is returned whole.
    if (auto cut = name.rfind("::"); cut != std::string_view::npos) name.remove_prefix(cut + 2);
    return name;
}

CursorCode Widget::cursor_shape(Point) const { return k_cursor_none; }

std::optional<std::pair<Rect, std::string>> Widget::tooltip_at(Point point) const {
    const Rect rect = bounds();
    if (!rect.contains(point)) return std::nullopt;
    auto text = tooltip();
    if (!text || text->empty()) return std::nullopt;
    return std::pair{rect, std::string(*text)};
}

void Widget::set_focus(bool) {}

bool Widget::perform_action(uint8_t) { return false; }

// The id is only checked for shape here; the parsed path is dropped, so a well-formed id reaches
// perform_action whatever its path, and a malformed one returns false untried.
bool Widget::perform_key_action(std::string_view key_action_id, uint8_t action) {
    if (!parse_key_action_path(key_action_id)) return false;
    return perform_action(action);
}

std::optional<ControlInvocation> Widget::take_control_invocation() { return children_take_control_invocation(*this); }

std::vector<ControlBindingMetadata> Widget::control_action_bindings() const {
    std::vector<ControlBindingMetadata> bindings;
    children_flat_map(*this, bindings, [](const Widget& child) { return child.control_action_bindings(); });
    return bindings;
}

void Widget::refresh_control_action_availability(const mavo_actions::AvailabilityContext& context) {
    for (auto& child : children_mut())
        if (child) child->refresh_control_action_availability(context);
}

void Widget::action_resources(std::vector<mavo_actions::Resource>&) const {}

// The first child that answers anything but NotHandled decides, and later children are not asked.
OperationOutcome Widget::perform_operation(const Operation& operation, bool route_to_children,
                                           const PermissionContext& permissions) {
    if (!route_to_children) return OperationOutcome::not_handled();
    for (auto& child : children_mut()) {
        if (!child) continue;
        OperationOutcome outcome = child->perform_operation(operation, route_to_children, permissions);
        if (outcome.kind != OperationOutcome::Kind::NotHandled)
            return outcome.kind == OperationOutcome::Kind::Stop ? OperationOutcome::stop() : outcome;
    }
    return OperationOutcome::not_handled();
}

bool Widget::needs_animation_frame() const {
    return children_any(*this, [](const Widget& child) { return child.needs_animation_frame(); });
}

// The earliest deadline any direct child reports (a child reports its own subtree), or none when
// no child has one.
std::optional<Clock::time_point> Widget::next_wake_deadline() const {
    std::optional<Clock::time_point> earliest;
    for_each_child([&](const Widget& child) {
        if (auto deadline = child.next_wake_deadline(); deadline && (!earliest || *deadline < *earliest))
            earliest = deadline;
    });
    return earliest;
}

bool Widget::take_structure_dirty() {
    // Every child is asked, so every child's flag is cleared in the same call.
    bool dirty = false;
    for (auto& child : children_mut())
        if (child) dirty = child->take_structure_dirty() || dirty;
    return dirty;
}

bool Widget::needs_redraw() const {
    // A childless widget that doesn't override this is always redrawn.
    if (children().empty()) return true;
    return children_any(*this, [](const Widget& child) { return child.needs_redraw(); });
}

void Widget::collect_damage(std::vector<Rect>& damage) const {
    // The whole bounds, not the children's rectangles; a container wanting less uses
    // children_collect_damage.
    if (needs_redraw()) damage.push_back(bounds());
}

void children_collect_damage(const Widget& widget, std::vector<Rect>& damage) {
    for (const auto& child : widget.children())
        if (child) child->collect_damage(damage);
}

void Widget::mark_drawn() {
    for (auto& child : children_mut())
        if (child) child->mark_drawn();
}

void Widget::window_closed() {
    for (auto& child : children_mut())
        if (child) child->window_closed();
}

bool Widget::is_layout_dirty() const {
    // A childless widget that doesn't override this always reads as dirty.
    if (children().empty()) return true;
    return children_any(*this, [](const Widget& child) { return child.is_layout_dirty(); });
}

bool Widget::layout_needs_measure() const {
    // A childless widget needs measuring exactly when its layout is dirty; a container asks its
    // children.
    if (children().empty()) return is_layout_dirty();
    return children_any(*this, [](const Widget& child) { return child.layout_needs_measure(); });
}

void Widget::draw_with_presence(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                                const PresenceCtx& presence) {
    // Widgets outside what is shown are not drawn at all.
    if (presence.is_culled(bounds())) return;
    draw(scene, transform, text, theme, presence);
}

void Widget::draw_overlay(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                          const PaintCtx& paint) {
    for (auto& child : children_mut())
        if (child) child->draw_overlay(scene, transform, text, theme, paint);
}

// "mavo.key-action:zoom:1/20/255" gives 1, 20, 255. The text between the prefix and the colon is
// not checked and may be empty.
std::optional<std::vector<uint8_t>> parse_key_action_path(std::string_view id) {
    if (!id.starts_with(k_key_action_prefix)) return std::nullopt;
    std::string_view rest = id.substr(k_key_action_prefix.size());
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view path = rest.substr(colon + 1);

    std::vector<uint8_t> pieces;
    while (true) {
        const auto slash = path.find('/');
        const std::string_view piece = path.substr(0, slash);
        unsigned value = 0;
        // from_chars into an unsigned rejects a sign or leading space, and a number too big for
        // unsigned fails through ec.
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // The end check rejects trailing characters ("1a"), empty pieces come from "1//2" or a
        // trailing slash, and value > 255 rejects numbers that fit unsigned but not a byte.
        if (piece.empty() || ec != std::errc{} || end != piece.data() + piece.size() || value > 255)
            return std::nullopt;
        pieces.push_back(uint8_t(value));
        // No slash left means this was the last piece.
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return pieces;
}

std::optional<ControlInvocation> children_take_control_invocation(Widget& widget) {
    // Only children up to the first that yields an invocation are asked, so what later children
    // hold waits for a later call.
    return children_first_result(widget, [](Widget& child) { return child.take_control_invocation(); });
}

}  // namespace mavo_ui::widget
