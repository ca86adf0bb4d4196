#include "platform/ui/widget/state.h"

#include <cmath>
#include <vector>

#include "platform/ui/widget/layout_helpers.h"
#include "platform/ui/widget/text_input.h"

namespace mavo_ui::widget {

namespace {

float sane_length(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

template <class F>
void walk(Widget& widget, F&& visit) {
    visit(widget);
    for (auto& child : widget.children_mut())
        if (child) walk(*child, visit);
}

std::optional<std::string> id_of(const Widget& widget) {
    auto id = widget.id();
    if (!id || id->empty()) return std::nullopt;
    return std::string(*id);
}

}  // namespace

State::State(float width, float height) : width_(sane_length(width)), height_(sane_length(height)) {}

void State::set_viewport(float width, float height) {
    width_ = sane_length(width);
    height_ = sane_length(height);
    if (frame_) {
        auto style = tree_.style(*frame_);
        if (style) {
            style->size = {layout::Dimension::px(width_), layout::Dimension::px(height_)};
            (void)tree_.set_style(*frame_, *style);
        }
    }
}

NodeId State::build(Widget& root, const Theme& theme, TextRenderer& text) {
    tree_.clear();
    registry_.clear();
    leaves_.clear();
    const NodeId page = root.build_layout(tree_, theme, registry_);

    // The root fills the window: it stretches across and grows down the fixed frame, whatever
    // its own size says.
    if (auto style = tree_.style(page); style && style->size.height.is_auto()) {
        style->flex_grow = std::max(style->flex_grow, 1.0f);
        style->flex_shrink = 1;
        style->flex_basis = layout::Dimension::px(0);
        (void)tree_.set_style(page, *style);
    }
    layout::Style frame;
    frame.flex_direction = layout::FlexDirection::Column;
    frame.align_items = layout::AlignItems::Stretch;
    frame.size = {layout::Dimension::px(width_), layout::Dimension::px(height_)};
    frame_ = node_with_children(tree_, frame, std::span(&page, 1));
    page_ = page;

    install_measures(text);
    restore_focus(root);
    return page;
}

void State::install_measures(TextRenderer& text) { leaves_ = install_leaf_measures(tree_, registry_, text); }

std::vector<std::pair<NodeId, Widget*>> install_leaf_measures(LayoutTree& tree, const NodeRegistry& registry,
                                                              TextRenderer& text) {
    std::vector<std::pair<NodeId, Widget*>> leaves;
    registry.for_each([&](NodeId node, Widget& widget) {
        auto children = tree.children(node);
        if (children && children->empty()) leaves.emplace_back(node, &widget);
    });
    for (auto [node, widget] : leaves) {
        (void)tree.set_measure(node,
                               [widget = widget, renderer = &text](layout::Size<std::optional<float>> known,
                                                                   layout::Size<layout::AvailableSpace> available) {
                                   return widget->measure(known, available, *renderer);
                               });
    }
    return leaves;
}

mavo::Status State::compute() {
    if (!frame_) return mavo::err("no widget tree has been built");
    // A leaf whose content size changed since the last solve (a list that learnt the height of
    // its lines) is measured again; the others keep their cached answers.
    for (auto [node, widget] : leaves_)
        if (widget->layout_needs_measure()) (void)tree_.mark_dirty(node);
    return tree_.compute_layout(*frame_,
                                {layout::AvailableSpace::definite(width_), layout::AvailableSpace::definite(height_)});
}

void State::apply(Widget& root) {
    if (page_) root.apply_layout(tree_, *page_, 0, 0);
}

void State::handle_event(Widget& root, const Event& event, const Modifiers& modifiers, EventCtx& ctx) {
    if (!page_) return;
    root.handle_event(event, modifiers, ctx, *page_, tree_);
    const auto* button = std::get_if<PointerButton>(&event);
    track_focus(root, button && button->is_primary_press());
}

// A text field that is new in this tree and asks for the focus takes it; otherwise the widget
// with the focused id of the last tree gets it back, when the user gave it the focus or it still
// asks for it. Without either, a widget that holds the focus by itself (one whose state outlives
// the tree) keeps it.
void State::restore_focus(Widget& root) {
    std::set<std::string> autofocus_now;
    Widget* newcomer = nullptr;
    Widget* returning = nullptr;
    walk(root, [&](Widget& widget) {
        auto id = id_of(widget);
        if (!id) return;
        const auto* input = dynamic_cast<text_input::TextInput*>(&widget);
        const bool asks = input && input->autofocus;
        if (asks) {
            if (!newcomer && !autofocus_seen_.contains(*id)) newcomer = &widget;
            autofocus_now.insert(*id);
        }
        if (!returning && focused_id_ && *id == *focused_id_ && widget.is_focusable() && (focus_given_ || asks))
            returning = &widget;
    });
    autofocus_seen_ = std::move(autofocus_now);

    if (newcomer) focus_given_ = false;
    Widget* focus = newcomer ? newcomer : returning;
    if (!focus) {
        focused_id_.reset();
        return;
    }
    walk(root, [&](Widget& widget) {
        if (&widget != focus && widget.is_focused()) widget.set_focus(false);
    });
    focus->set_focus(true);
    focused_id_ = id_of(*focus);
}

// Only one widget holds the focus: when an event focused another, the one that had it lets go.
// A focus that moved, or that a click found in place, is the user's.
void State::track_focus(Widget& root, bool clicked) {
    std::vector<Widget*> focused;
    walk(root, [&](Widget& widget) {
        if (widget.is_focused()) focused.push_back(&widget);
    });
    Widget* keep = focused.empty() ? nullptr : focused.front();
    for (Widget* widget : focused) {
        if (!focused_id_ || id_of(*widget) != focused_id_) {
            keep = widget;
            break;
        }
    }
    for (Widget* widget : focused)
        if (widget != keep) widget->set_focus(false);
    std::optional<std::string> now = keep ? id_of(*keep) : std::nullopt;
    if (now && (clicked || now != focused_id_)) focus_given_ = true;
    focused_id_ = std::move(now);
}

}  // namespace mavo_ui::widget
