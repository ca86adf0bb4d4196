// Block layout: in-flow children stacked top to bottom, each as wide as the content box unless
// its own width says otherwise. Gaps do not apply to blocks; there are no margins to collapse.

#include "platform/ui/layout/solver.h"

namespace mavo_ui::layout {

namespace {

struct BlockItem {
    std::uint32_t node = 0;
    const Style* style = nullptr;
};

std::vector<BlockItem> generate_block_items(Solver& solver, std::uint32_t node) {
    std::vector<BlockItem> items;
    for (std::uint32_t child : solver.in_flow_children(node)) items.push_back({child, &solver.style(child)});
    return items;
}

// Without a width of its own the block shrinks to fit its widest child in the room it has;
// the parent stretches it when CSS says a block fills its container.
float determine_content_width(Solver& solver, const std::vector<BlockItem>& items, AvailableSpace room, OptSize inner) {
    float width = 0;
    for (const BlockItem& item : items) {
        const OptSize min = resolve(item.style->min_size, inner);
        const OptSize max = resolve(item.style->max_size, inner);
        std::optional<float> own = clamp_size(item.style->size.width.resolve(inner.width), min.width, max.width);
        if (!own) {
            own = solver.size_of(item.node, {}, inner, {room, AvailableSpace::max_content()}).width;
        }
        width = std::max(width, *own);
    }
    return width;
}

}  // namespace

LayoutOutput compute_block(Solver& solver, std::uint32_t node, const LayoutInput& input) {
    const Style& style = solver.style(node);
    const BoxSizes box = resolve_box(style, input);
    const OptSize fixed = fixed_size(box, input);
    if (input.run_mode == RunMode::ComputeSize && fixed.width && fixed.height)
        return {{*fixed.width, *fixed.height}, {}};

    const Edges<float>& pad = style.padding;
    const std::vector<BlockItem> items = generate_block_items(solver, node);

    // Width first: it is what the children's heights depend on.
    float width;
    if (fixed.width) {
        width = *fixed.width;
    } else {
        AvailableSpace room = input.available.width;
        if (room.is_definite()) room.value = clamp_size(room.value, box.min.width, box.max.width);
        const OptSize inner{std::nullopt, std::nullopt};
        width =
            clamp_size(determine_content_width(solver, items, shrink(room, horizontal(pad)), inner) + horizontal(pad),
                       box.min.width, box.max.width);
    }
    width = std::max(width, horizontal(pad));
    const float inner_width = width - horizontal(pad);
    const std::optional<float> inner_height = percent_basis(box, input, pad).height;
    const OptSize inner{inner_width, inner_height};

    // Stack the children.
    const bool perform = input.run_mode == RunMode::PerformLayout;
    ContentExtent extent;
    float y = pad.top;
    for (const BlockItem& item : items) {
        const OptSize min = resolve(item.style->min_size, inner);
        const OptSize max = resolve(item.style->max_size, inner);
        const float child_width = std::max(
            horizontal(item.style->padding),
            clamp_size(item.style->size.width.resolve(inner_width).value_or(inner_width), min.width, max.width));
        const OptSize known{child_width,
                            clamp_size(item.style->size.height.resolve(inner_height), min.height, max.height)};
        const Size<AvailableSpace> room{
            AvailableSpace::definite(child_width),
            inner_height ? AvailableSpace::definite(*inner_height) : AvailableSpace::max_content()};
        const Size<float> size = solver.size_of(item.node, known, inner, room);
        if (perform) {
            solver.place(item.node, {pad.left, y}, size, inner);
            const Layout& placed = solver.layout(item.node);
            extent.add(placed.location, placed.size, placed.content_size, item.style->overflow);
        }
        y += size.height;
    }

    const float height =
        fixed.height.value_or(std::max(vertical(pad), clamp_size(y + pad.bottom, box.min.height, box.max.height)));
    const Size<float> node_size{width, height};
    if (!perform) return {node_size, {}};
    place_absolute_children(solver, node, node_size, extent);
    return {node_size, extent.finish(pad)};
}

}  // namespace mavo_ui::layout
