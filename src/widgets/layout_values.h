#pragma once
// Pieces every program widget shares: the value types the screens fill and the layout-tree
// calls the widgets make when building and placing their nodes.

#include <optional>
#include <variant>

#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"
#include "platform/ui/layout/layout_tree.h"

namespace reko::widgets {

using Color = mavo_ui::Color;
using Rect = mavo_ui::Rect;

// A requested width or height.
struct FlexSize {
    struct Auto {
        bool operator==(const Auto&) const = default;
    };
    // The whole of the parent.
    struct Fill {
        bool operator==(const Fill&) const = default;
    };
    struct Px {
        float value = 0;
        bool operator==(const Px&) const = default;
    };
    // A fraction of the parent: 0.5 is half.
    struct Percent {
        float value = 0;
        bool operator==(const Percent&) const = default;
    };

    FlexSize() = default;
    FlexSize(Auto v) : value(v) {}
    FlexSize(Fill v) : value(v) {}
    FlexSize(Px v) : value(v) {}
    FlexSize(Percent v) : value(v) {}

    mavo_ui::layout::Dimension to_dimension() const;

    bool operator==(const FlexSize&) const = default;

    std::variant<Auto, Fill, Px, Percent> value;
};

struct Border {
    double width = 1;
    Color color;

    bool operator==(const Border&) const = default;
};

// The background of a container. With neither border nor fill it paints nothing.
struct Surface {
    std::optional<Border> border;
    double radius = 0;
    std::optional<Color> fill;

    bool operator==(const Surface&) const = default;
};

mavo_ui::layout::NodeId leaf_node(mavo_ui::layout::LayoutTree& tree, const mavo_ui::layout::Style& style);

// The node's computed layout; zero when the engine has none (an internal error, logged).
mavo_ui::layout::Layout node_layout(const mavo_ui::layout::LayoutTree& tree, mavo_ui::layout::NodeId node);

// The node's box in window space from the parent's origin.
Rect node_rect(const mavo_ui::layout::LayoutTree& tree, mavo_ui::layout::NodeId node, double origin_x, double origin_y);

}  // namespace reko::widgets
