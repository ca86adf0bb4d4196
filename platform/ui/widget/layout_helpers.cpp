/*
 * Wraps fallible layout-tree calls: each helper returns the engine's answer when there is one, and
 * otherwise logs through report_layout_failure with the caller's site and returns an empty result
 * the widget can keep using.
 */
#include "platform/ui/widget/layout_helpers.h"

#include "platform/base/log.h"

namespace mavo_ui::widget {

void report_layout_failure(std::string_view what, std::string_view error, mavo::SourceSite where) {
    mavo::log::error("mavo_ui::widget", "internal error: layout engine refused a widget's request",
                     {mavo::log::field("what", what), mavo::log::field("error", error),
                      mavo::log::field("file", where.file), mavo::log::field("line", where.line)});
}

layout::NodeId node_with_children(layout::LayoutTree& tree, const layout::Style& style,
                                  std::span<const layout::NodeId> children, mavo::SourceSite where) {
    // On refusal the returned leaf has none of the children attached, so that subtree takes no
    // part in this node's layout while the frame goes on.
    auto node = tree.new_with_children(style, children);
    if (node) return *node;
    report_layout_failure("new node with children", node.error(), where);
    return tree.new_leaf(style);
}

layout::Layout node_layout_or_zero(const layout::LayoutTree& tree, layout::NodeId node, mavo::SourceSite where) {
    auto computed = tree.layout(node);
    if (computed) return *computed;
    report_layout_failure("node layout", computed.error(), where);
    // A default Layout, described as all zero; rect_of then gives a zero-size box at the parent's
    // origin.
    return {};
}

std::span<const layout::NodeId> child_nodes(const layout::LayoutTree& tree, layout::NodeId node,
                                            mavo::SourceSite where) {
    auto children = tree.children(node);
    if (children) return *children;
    report_layout_failure("child nodes", children.error(), where);
    return {};
}

}  // namespace mavo_ui::widget
