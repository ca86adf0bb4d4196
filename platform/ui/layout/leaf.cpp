// A node without children: sized by its style, else by its measure function, else by its
// padding alone.

#include "platform/ui/layout/solver.h"

namespace mavo_ui::layout {

namespace {

// Turns a fixed border-box length into the content length handed to the measure function, floored
// at 0: a fixed 10 with padding 16 gives 0, not -6; an unknown length stays unknown.
std::optional<float> content_known(std::optional<float> fixed, float padding) {
    if (!fixed) return std::nullopt;
    return std::max(0.f, *fixed - padding);
}

}  // namespace

LayoutOutput compute_leaf(Solver& solver, std::uint32_t node, const LayoutInput& input) {
    const Style& style = solver.style(node);
    const BoxSizes box = resolve_box(style, input);
    const OptSize fixed = fixed_size(box, input);
    const Size<float> pad{horizontal(style.padding), vertical(style.padding)};

    // With both axes fixed and only the size asked, the measure function is not called, and the
    // content size reported is the padding alone.
    if (input.run_mode == RunMode::ComputeSize && fixed.width && fixed.height)
        return {{*fixed.width, *fixed.height}, pad};

    Size<float> content = {0, 0};
    if (const MeasureFunction& measure = solver.measure(node)) {
        const OptSize known{content_known(fixed.width, pad.width), content_known(fixed.height, pad.height)};
        const Size<AvailableSpace> room{
            content_room(fixed.width, input.available.width, box.min.width, box.max.width, pad.width),
            content_room(fixed.height, input.available.height, box.min.height, box.max.height, pad.height)};
        content = measure(known, room);
    }

    // Per axis, a fixed size wins; otherwise it is the content plus padding, clamped by min and
    // max. The result is never below the padding: content 30, padding 8, max 20 gives 20.
    const Size<float> size{
        std::max(pad.width, fixed.width.value_or(clamp_size(content.width + pad.width, box.min.width, box.max.width))),
        std::max(pad.height,
                 fixed.height.value_or(clamp_size(content.height + pad.height, box.min.height, box.max.height)))};
    // The content size is not clamped, so it may exceed the size: 38 against 20 in that example.
    return {size, {content.width + pad.width, content.height + pad.height}};
}

}  // namespace mavo_ui::layout
