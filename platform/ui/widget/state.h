#pragma once
// The window's side of the frame: the layout tree and node registry of the current widget tree,
// the fixed-size node that holds the root widget's node at the window size, and the keyboard
// focus, which it carries from one widget tree to the next by element id (the screens rebuild
// their trees freely, and typing must not stop because the tree was rebuilt). A focus that a
// field took only by asking for it (autofocus) goes no further than the trees in which the field
// still asks; one the user gave, by a click or by moving it, goes wherever the field goes.
//
// One frame: sync on the root, build() when there is no tree yet or the structure changed,
// compute() when something needs measuring, apply(), draw, mark_drawn.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/widget/widget.h"

namespace mavo_ui::widget {

// Hands the measuring of every registered leaf to its widget, with this renderer, which must
// outlive the tree's use. Answers the leaves.
std::vector<std::pair<NodeId, Widget*>> install_leaf_measures(LayoutTree& tree, const NodeRegistry& registry,
                                                              TextRenderer& text);

class State {
public:
    State(float width, float height);

    float width() const { return width_; }
    float height() const { return height_; }
    // Takes effect at the next compute().
    void set_viewport(float width, float height);

    // Builds the root's layout tree from scratch (the previous tree is dropped) and hands leaf
    // measuring to the widgets through the registry, with this text renderer. The renderer must
    // outlive the tree's use.
    NodeId build(Widget& root, const Theme& theme, TextRenderer& text);
    bool is_built() const { return page_.has_value(); }

    // Solves the layout at the window size.
    mavo::Status compute();
    // Places the root at (0, 0); needs a build.
    void apply(Widget& root);

    void handle_event(Widget& root, const Event& event, const Modifiers& modifiers, EventCtx& ctx);

    LayoutTree& tree() { return tree_; }
    const LayoutTree& tree() const { return tree_; }
    const NodeRegistry& registry() const { return registry_; }
    std::optional<NodeId> root_node() const { return page_; }
    const std::optional<std::string>& focused_id() const { return focused_id_; }

private:
    void install_measures(TextRenderer& text);
    void restore_focus(Widget& root);
    void track_focus(Widget& root, bool clicked);

    LayoutTree tree_;
    NodeRegistry registry_;
    std::optional<NodeId> frame_;
    std::optional<NodeId> page_;
    float width_;
    float height_;
    std::optional<std::string> focused_id_;
    // Whether the user gave the focus, rather than a field taking it by autofocus.
    bool focus_given_ = false;
    std::set<std::string> autofocus_seen_;
    // The measured leaves of the tree; one whose widget asks to be measured again is marked
    // before the next solve.
    std::vector<std::pair<NodeId, Widget*>> leaves_;
};

}  // namespace mavo_ui::widget
