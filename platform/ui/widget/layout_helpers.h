#pragma once
// Layout-tree calls that cannot fail for the trees widgets build. Should the engine refuse one
// all the same, the failure is logged as an internal error with the caller's source location
// and the widget carries on with an empty box, so one bad node cannot take the frame down.

#include <span>
#include <string_view>

#include "platform/base/source_site.h"
#include "platform/ui/draw/geometry.h"
#include "platform/ui/layout/layout_tree.h"

namespace mavo_ui::widget {

void report_layout_failure(std::string_view what, std::string_view error, mavo::SourceSite where = {});

// A node over the children; a leaf with the same style when the engine refuses.
layout::NodeId node_with_children(layout::LayoutTree& tree, const layout::Style& style,
                                  std::span<const layout::NodeId> children, mavo::SourceSite where = {});

// The node's computed layout; all zero when the engine has none for it.
layout::Layout node_layout_or_zero(const layout::LayoutTree& tree, layout::NodeId node, mavo::SourceSite where = {});

// The node's box in window space: the parent's origin plus the node's location, with its size.
inline Rect rect_of(const layout::Layout& computed, double origin_x, double origin_y) {
    const double x0 = origin_x + double(computed.location.x);
    const double y0 = origin_y + double(computed.location.y);
    return {x0, y0, x0 + double(computed.size.width), y0 + double(computed.size.height)};
}

// Keeps a newly placed rectangle; whether it moved or changed size.
inline bool store_rect(Rect& stored, const Rect& placed) {
    if (stored == placed) return false;
    stored = placed;
    return true;
}

// The node's children, or none (logged) when the engine cannot list them.
std::span<const layout::NodeId> child_nodes(const layout::LayoutTree& tree, layout::NodeId node,
                                            mavo::SourceSite where = {});

}  // namespace mavo_ui::widget
