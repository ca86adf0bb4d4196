// Absolutely positioned children: out of flow, placed by their insets inside the parent's
// padding box (the toolkit's overlays use insets 0 to cover their parent).

#include "platform/ui/layout/solver.h"

namespace mavo_ui::layout {

namespace {

// Both insets set and the size auto: the box spans between them.
std::optional<float> inset_stretched(std::optional<float> start, std::optional<float> end, float container) {
    // Example: insets 10 and 20 in a container 100 wide give 70. Insets that add up to more than
    // the container give 0, never a negative size.
    if (start && end) return std::max(0.f, container - *start - *end);
    return std::nullopt;
}

float offset_in(std::optional<float> start, std::optional<float> end, float size, float container,
                float static_offset) {
    // The start inset wins when both are set. The end inset puts the box's far edge that far from
    // the container's end: with end 10, size 30 and container 100 the offset is 60.
    if (start) return *start;
    if (end) return container - *end - size;
    // With neither inset set, the box stays at the static offset it was given.
    return static_offset;
}

}  // namespace

void place_absolute_children(Solver& solver, std::uint32_t node, Size<float> node_size, ContentExtent& extent) {
    const Style& parent_style = solver.style(node);
    const OptSize block{node_size.width, node_size.height};
    for (NodeId id : solver.children(node)) {
        const Style& style = solver.style(id.index);
        if (style.position != Position::Absolute) continue;
        // A hidden absolute child is marked hidden and adds nothing to the extent.
        if (style.display == Display::None) {
            solver.hide(id.index);
            continue;
        }
        // Percent insets resolve against the parent's width or height on their own axis.
        const auto left = style.inset.left.resolve(node_size.width);
        const auto right = style.inset.right.resolve(node_size.width);
        const auto top = style.inset.top.resolve(node_size.height);
        const auto bottom = style.inset.bottom.resolve(node_size.height);

        const OptSize min = resolve(style.min_size, block);
        const OptSize max = resolve(style.max_size, block);
        OptSize known = resolve(style.size, block);
        // An explicit size wins. Only an auto side is stretched between its insets, and the min
        // and max sizes still clamp the result.
        if (!known.width) known.width = inset_stretched(left, right, node_size.width);
        if (!known.height) known.height = inset_stretched(top, bottom, node_size.height);
        known = {clamp_size(known.width, min.width, max.width), clamp_size(known.height, min.height, max.height)};

        // The room is the parent's size less whichever insets are set, floored at zero.
        const Size<AvailableSpace> room{
            AvailableSpace::definite(std::max(0.f, node_size.width - left.value_or(0) - right.value_or(0))),
            AvailableSpace::definite(std::max(0.f, node_size.height - top.value_or(0) - bottom.value_or(0)))};
        const Size<float> size = solver.size_of(id.index, known, block, room);

        // Without insets the box sits at the top-left corner of the parent's padding box.
        const Point location{offset_in(left, right, size.width, node_size.width, parent_style.padding.left),
                             offset_in(top, bottom, size.height, node_size.height, parent_style.padding.top)};
        solver.place(id.index, location, size, block);
        const Layout& placed = solver.layout(id.index);
        // The placed box's extent joins the parent's content extent, according to its overflow.
        extent.add(placed.location, placed.size, placed.content_size, style.overflow);
    }
}

}  // namespace mavo_ui::layout
