#pragma once
// The layout tree: nodes with a style and ordered children, laid out by CSS flexbox, block and
// grid rules. Results are kept per node until the next compute_layout; every node caches its
// sizing answers, so an unchanged subtree is neither re-solved nor re-measured. Changing a
// node (style, children, measure, mark_dirty) drops the caches of the node and its ancestors.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/base/result.h"
#include "platform/ui/layout/geometry.h"
#include "platform/ui/layout/style.h"

namespace mavo_ui::layout {

struct NodeId {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    bool operator==(const NodeId&) const = default;
};

// A node's computed box. location is relative to the parent's top-left corner; content_size is
// how far the node's children reach (plus the end padding), which may exceed size: the scroll
// extent of a scroll container.
struct Layout {
    Point location;
    Size<float> size;
    Size<float> content_size;
};

// Sizes the content of a leaf (text, an image): given the sizes already fixed by layout
// (content box, each axis optional) and the room offered to the content box, answer the
// content box size. It must not throw and must answer the same for the same arguments. Unless
// the leaf's style fixes or limits its height, the room's height is offered as max-content: a
// height is what the content needs at its width.
using MeasureFunction = std::function<Size<float>(Size<std::optional<float>> known, Size<AvailableSpace> available)>;

class LayoutTree {
public:
    LayoutTree();
    ~LayoutTree();
    LayoutTree(LayoutTree&&) noexcept;
    LayoutTree& operator=(LayoutTree&&) noexcept;
    LayoutTree(const LayoutTree&) = delete;
    LayoutTree& operator=(const LayoutTree&) = delete;

    NodeId new_leaf(Style style);
    // Fails when a child is unknown, listed twice or already has a parent.
    mavo::Result<NodeId> new_with_children(Style style, std::span<const NodeId> children);
    // Removes the node together with its whole subtree and detaches it from its parent.
    mavo::Status remove(NodeId node);
    void clear();

    bool contains(NodeId node) const;
    std::size_t node_count() const;

    mavo::Result<Style> style(NodeId node) const;
    mavo::Status set_style(NodeId node, Style style);

    // The previous children become parentless (they are not removed).
    mavo::Status set_children(NodeId node, std::span<const NodeId> children);
    mavo::Status add_child(NodeId node, NodeId child);
    // Valid until the node's children change.
    mavo::Result<std::span<const NodeId>> children(NodeId node) const;
    std::optional<NodeId> parent(NodeId node) const;

    // Only a node without children is measured; an empty function removes the measure.
    mavo::Status set_measure(NodeId node, MeasureFunction measure);

    // Call when a leaf's measured content changed (its text, say).
    mavo::Status mark_dirty(NodeId node);
    bool dirty(NodeId node) const;

    // Lays out the subtree under root. The root is placed at (0, 0) and sized like a block in
    // the viewport: an auto width fills a definite available width, an auto height fits its
    // content.
    mavo::Status compute_layout(NodeId root, Size<AvailableSpace> available);
    mavo::Result<Layout> layout(NodeId node) const;

private:
    friend class Solver;
    struct Node;

    Node* find(NodeId node);
    const Node* find(NodeId node) const;
    mavo::Status check_new_children(NodeId parent, std::span<const NodeId> children) const;
    void attach_children(std::uint32_t parent, std::span<const NodeId> children);
    void detach_children(std::uint32_t parent);
    void detach_from_parent(std::uint32_t index);
    void invalidate(std::uint32_t index);
    void free_subtree(std::uint32_t index);

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> free_;
};

}  // namespace mavo_ui::layout

template <>
struct std::hash<mavo_ui::layout::NodeId> {
    std::size_t operator()(const mavo_ui::layout::NodeId& id) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{id.generation} << 32) | id.index);
    }
};
