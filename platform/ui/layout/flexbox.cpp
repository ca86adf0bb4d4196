// Flexbox, in the order of the CSS flex layout algorithm: items, available space, flex base
// sizes, the container's main size, lines, flexible lengths, cross sizes, alignment, placement.
// Items have no margins and no borders, and the directions are never reversed, so the main
// axis is x for a row and y for a column and "start" is always flex-start.

#include <array>
#include <cmath>
#include <cstddef>
#include <memory_resource>

#include "platform/ui/layout/solver.h"

namespace mavo_ui::layout {

namespace {

constexpr std::size_t k_scratch_bytes = 2048;

// Reads and writes a Size along the container's main or cross axis.
struct Axes {
    bool row = true;

    template <class T>
    T main(const Size<T>& s) const {
        return row ? s.width : s.height;
    }
    template <class T>
    T cross(const Size<T>& s) const {
        return row ? s.height : s.width;
    }
    template <class T>
    Size<T> make(T main, T cross) const {
        return row ? Size<T>{main, cross} : Size<T>{cross, main};
    }
    float main_start(const Edges<float>& e) const { return row ? e.left : e.top; }
    float cross_start(const Edges<float>& e) const { return row ? e.top : e.left; }
    float main_sum(const Edges<float>& e) const { return row ? horizontal(e) : vertical(e); }
    float cross_sum(const Edges<float>& e) const { return row ? vertical(e) : horizontal(e); }
    Overflow main_overflow(const Style& s) const { return main(s.overflow); }
    Point point(float main, float cross) const { return row ? Point{main, cross} : Point{cross, main}; }
};

struct FlexItem {
    std::uint32_t node = 0;
    const Style* style = nullptr;
    OptSize size;
    OptSize min;
    OptSize max;
    float padding_main = 0;
    float padding_cross = 0;
    // Set when a stretched item's cross size is already fixed by a definite single line.
    std::optional<float> stretched_cross;

    float flex_basis = 0;
    float resolved_min_main = 0;
    float hypothetical_main = 0;
    float target_main = 0;
    float violation = 0;
    bool frozen = false;

    float hypothetical_cross = 0;
    float used_cross = 0;
    float offset_main = 0;
    float offset_cross = 0;
};

struct FlexLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    float cross_size = 0;
    float offset_cross = 0;
};

struct FlexContext {
    Axes axes;
    const Style* style = nullptr;
    BoxSizes box;
    OptSize fixed;              // the container's border box where already known
    OptSize inner;              // the container's content box where already known
    OptSize basis;              // the same where definite: the items' percentage basis
    Size<AvailableSpace> room;  // for the content box
    float main_gap = 0;
    float cross_gap = 0;
    bool single_line = true;

    std::pmr::vector<FlexItem> items;
    std::pmr::vector<FlexLine> lines;

    explicit FlexContext(std::pmr::memory_resource* memory) : items(memory), lines(memory) {}
    float inner_main = 0;
    float inner_cross = 0;
};

// ---- 1. Generate flex items --------------------------------------------------------------

void generate_flex_items(Solver& solver, std::uint32_t node, FlexContext& ctx) {
    const auto children = solver.in_flow_children(node, ctx.items.get_allocator().resource());
    ctx.items.reserve(children.size());
    for (std::uint32_t child : children) {
        const Style& style = solver.style(child);
        FlexItem item;
        item.node = child;
        item.style = &style;
        item.size = resolve(style.size, ctx.basis);
        item.min = resolve(style.min_size, ctx.basis);
        item.max = resolve(style.max_size, ctx.basis);
        item.padding_main = ctx.axes.main_sum(style.padding);
        item.padding_cross = ctx.axes.cross_sum(style.padding);
        ctx.items.push_back(item);
    }
}

// ---- 2. Determine the available main and cross space ------------------------------------

Size<AvailableSpace> determine_available_space(const FlexContext& ctx, const LayoutInput& input) {
    const Edges<float>& pad = ctx.style->padding;
    return {
        content_room(ctx.fixed.width, input.available.width, ctx.box.min.width, ctx.box.max.width, horizontal(pad)),
        content_room(ctx.fixed.height, input.available.height, ctx.box.min.height, ctx.box.max.height, vertical(pad))};
}

// ---- 3. Determine the flex base size and hypothetical main size of each item -------------

// The cross size an item is given while its main size is being measured.
std::optional<float> known_cross(const FlexContext& ctx, const FlexItem& item) {
    if (auto cross = ctx.axes.cross(item.size))
        return clamp_size(*cross, ctx.axes.cross(item.min), ctx.axes.cross(item.max));
    return item.stretched_cross;
}

float measure_main(Solver& solver, const FlexContext& ctx, const FlexItem& item, AvailableSpace main_room,
                   SizingMode mode) {
    const Axes& a = ctx.axes;
    const auto cross = known_cross(ctx, item);
    const AvailableSpace cross_room = cross ? AvailableSpace::definite(*cross) : a.cross(ctx.room);
    const Size<float> size = solver.size_of(item.node, a.make<std::optional<float>>(std::nullopt, cross), ctx.basis,
                                            a.make(main_room, cross_room), mode, {}, a.row);
    return a.main(size);
}

// Content size suggestion of the automatic minimum size; a scroll container has none.
float automatic_min_main(Solver& solver, const FlexContext& ctx, const FlexItem& item) {
    const Axes& a = ctx.axes;
    if (a.main_overflow(*item.style) != Overflow::Visible) return 0;
    const float min_content = measure_main(solver, ctx, item, AvailableSpace::min_content(), SizingMode::ContentSize);
    const auto limit = opt_min(a.main(item.size), a.main(item.max));
    return std::max(item.padding_main, limit ? std::min(min_content, *limit) : min_content);
}

void determine_flex_base_sizes(Solver& solver, FlexContext& ctx) {
    const Axes& a = ctx.axes;
    const bool stretch_known = ctx.single_line && a.cross(ctx.inner).has_value();
    // Under a min-content constraint the items are measured under it too; otherwise at
    // max-content.
    const AvailableSpace basis_room = a.main(ctx.room).kind == AvailableSpace::Kind::MinContent
                                          ? AvailableSpace::min_content()
                                          : AvailableSpace::max_content();
    for (FlexItem& item : ctx.items) {
        if (stretch_known && ctx.style->align_items == AlignItems::Stretch && !a.cross(item.size)) {
            item.stretched_cross = clamp_size(*a.cross(ctx.inner), a.cross(item.min), a.cross(item.max));
        }

        std::optional<float> basis = item.style->flex_basis.resolve(a.main(ctx.basis));
        if (!basis) basis = a.main(item.size);
        if (!basis) basis = measure_main(solver, ctx, item, basis_room, SizingMode::InherentSize);
        item.flex_basis = std::max(*basis, item.padding_main);

        item.resolved_min_main =
            a.main(item.min).has_value() ? *a.main(item.min) : automatic_min_main(solver, ctx, item);
        item.hypothetical_main =
            std::max(item.padding_main, clamp_size(item.flex_basis, item.resolved_min_main, a.main(item.max)));
    }
}

// ---- 4. Determine the main size of the flex container ------------------------------------

// An item's contribution to the container's intrinsic main size.
float main_contribution(Solver& solver, const FlexContext& ctx, const FlexItem& item, AvailableSpace constraint) {
    const Axes& a = ctx.axes;
    const float content = a.main(item.size).has_value()
                              ? *a.main(item.size)
                              : measure_main(solver, ctx, item, constraint, SizingMode::InherentSize);
    return std::max(item.padding_main, clamp_size(content, item.resolved_min_main, a.main(item.max)));
}

float intrinsic_main(Solver& solver, const FlexContext& ctx, AvailableSpace constraint) {
    float sum = 0;
    float largest = 0;
    for (const FlexItem& item : ctx.items) {
        const float c = main_contribution(solver, ctx, item, constraint);
        sum += c;
        largest = std::max(largest, c);
    }
    // A wrapping container can put every item on its own line at min-content.
    if (constraint.kind == AvailableSpace::Kind::MinContent && !ctx.single_line) return largest;
    return sum + gaps(ctx.main_gap, ctx.items.size());
}

void determine_container_main_size(Solver& solver, FlexContext& ctx) {
    const Axes& a = ctx.axes;
    const float padding = a.main_sum(ctx.style->padding);
    if (auto fixed = a.main(ctx.fixed)) {
        ctx.inner_main = std::max(0.f, *fixed - padding);
        return;
    }
    float inner = 0;
    if (!a.row) {
        // A column's auto height is its content's height: its items' hypothetical sizes.
        float line = 0;
        for (const FlexItem& item : ctx.items) line += item.hypothetical_main;
        inner = line + gaps(ctx.main_gap, ctx.items.size());
    } else {
        const AvailableSpace room = a.main(ctx.room);
        if (room.kind == AvailableSpace::Kind::MinContent) {
            inner = intrinsic_main(solver, ctx, AvailableSpace::min_content());
        } else {
            inner = intrinsic_main(solver, ctx, AvailableSpace::max_content());
            // Fit-content: never wider than the room unless the min-content size needs it.
            if (room.is_definite() && inner > room.value)
                inner = std::max(room.value, intrinsic_main(solver, ctx, AvailableSpace::min_content()));
        }
    }
    const float outer = clamp_size(inner + padding, a.main(ctx.box.min), a.main(ctx.box.max));
    ctx.inner_main = std::max(0.f, outer - padding);
}

// ---- 5. Collect flex items into flex lines ------------------------------------------------

void collect_flex_lines(FlexContext& ctx) {
    ctx.lines.clear();
    if (ctx.items.empty()) return;
    if (ctx.single_line) {
        ctx.lines.push_back({0, ctx.items.size()});
        return;
    }
    // A column without a definite height never runs out of room: one line.
    const bool unlimited = !ctx.axes.row && !ctx.axes.main(ctx.fixed) && !ctx.axes.main(ctx.box.max);
    FlexLine line{0, 0};
    float used = 0;
    for (std::size_t i = 0; i < ctx.items.size(); ++i) {
        const float size = ctx.items[i].hypothetical_main;
        const float with_gap = line.end > line.begin ? used + ctx.main_gap + size : size;
        if (line.end > line.begin && !unlimited && with_gap > ctx.inner_main) {
            ctx.lines.push_back(line);
            line = {i, i};
            used = 0;
            --i;
            continue;
        }
        used = with_gap;
        line.end = i + 1;
    }
    ctx.lines.push_back(line);
}

// ---- 6. Resolve the flexible lengths ------------------------------------------------------

void resolve_flexible_lengths(FlexContext& ctx, FlexLine& line) {
    const Axes& a = ctx.axes;
    std::span<FlexItem> items(ctx.items.data() + line.begin, line.end - line.begin);
    const float line_gaps = gaps(ctx.main_gap, items.size());

    // 1. Use the grow factor when the hypothetical sizes leave room, else the shrink factor.
    float hypothetical_sum = line_gaps;
    for (const FlexItem& item : items) hypothetical_sum += item.hypothetical_main;
    const bool growing = hypothetical_sum < ctx.inner_main;

    // 2. Size inflexible items.
    for (FlexItem& item : items) {
        item.target_main = item.hypothetical_main;
        const float factor = growing ? item.style->flex_grow : item.style->flex_shrink;
        item.frozen = factor == 0 || (growing && item.flex_basis > item.hypothetical_main) ||
                      (!growing && item.flex_basis < item.hypothetical_main);
    }

    // 3. Calculate the initial free space.
    auto free_space = [&] {
        float used = line_gaps;
        for (const FlexItem& item : items) used += item.frozen ? item.target_main : item.flex_basis;
        return ctx.inner_main - used;
    };
    const float initial_free = free_space();

    // 4. Loop until every item is frozen.
    while (true) {
        bool any_unfrozen = false;
        float factor_sum = 0;
        for (const FlexItem& item : items) {
            if (item.frozen) continue;
            any_unfrozen = true;
            factor_sum += growing ? item.style->flex_grow : item.style->flex_shrink;
        }
        if (!any_unfrozen) break;

        // b. Remaining free space; fractional factor sums hand out only part of it.
        float remaining = free_space();
        if (factor_sum < 1) {
            const float scaled = initial_free * factor_sum;
            if (std::abs(scaled) < std::abs(remaining)) remaining = scaled;
        }

        // c. Distribute it in proportion to the flex factors.
        if (remaining != 0) {
            float scaled_shrink_sum = 0;
            for (const FlexItem& item : items) {
                if (!item.frozen) scaled_shrink_sum += (item.flex_basis - item.padding_main) * item.style->flex_shrink;
            }
            for (FlexItem& item : items) {
                if (item.frozen) continue;
                if (growing) {
                    item.target_main = item.flex_basis + remaining * item.style->flex_grow / factor_sum;
                } else if (scaled_shrink_sum > 0) {
                    const float scaled = (item.flex_basis - item.padding_main) * item.style->flex_shrink;
                    item.target_main = item.flex_basis + remaining * scaled / scaled_shrink_sum;
                } else {
                    item.target_main = item.flex_basis;
                }
            }
        } else {
            for (FlexItem& item : items) {
                if (!item.frozen) item.target_main = item.flex_basis;
            }
        }

        // d. Fix min and max violations.
        float total_violation = 0;
        for (FlexItem& item : items) {
            if (item.frozen) continue;
            const float clamped =
                std::max(item.padding_main, clamp_size(item.target_main, item.resolved_min_main, a.main(item.max)));
            item.violation = clamped - item.target_main;
            item.target_main = clamped;
            total_violation += item.violation;
        }

        // e. Freeze over-flexed items.
        for (FlexItem& item : items) {
            if (item.frozen) continue;
            if (total_violation == 0 || (total_violation > 0 && item.violation > 0) ||
                (total_violation < 0 && item.violation < 0))
                item.frozen = true;
        }
    }
}

// ---- 7. Determine the hypothetical cross size of each item -------------------------------

void determine_hypothetical_cross_sizes(Solver& solver, FlexContext& ctx) {
    const Axes& a = ctx.axes;
    for (FlexItem& item : ctx.items) {
        const auto cross = known_cross(ctx, item);
        float size;
        if (cross) {
            size = *cross;
        } else {
            const Size<float> measured =
                solver.size_of(item.node, a.make<std::optional<float>>(item.target_main, std::nullopt), ctx.basis,
                               a.make(AvailableSpace::definite(item.target_main), a.cross(ctx.room)),
                               SizingMode::InherentSize, {false, !a.row && !ctx.basis.height});
            size = a.cross(measured);
        }
        item.hypothetical_cross = std::max(item.padding_cross, clamp_size(size, a.cross(item.min), a.cross(item.max)));
    }
}

// A single-line column asked for its width alone: the width its widest item asks for, each item
// sized for its width alone too. No width here hangs on a height the column would work out (a
// column wraps only at a height of its own, which it has however it is asked), so no item is laid
// out at a height, and no text inside is wrapped at a width a sizing pass would give it and no
// placement ever does.
float column_width_alone(Solver& solver, const FlexContext& ctx) {
    float widest = 0;
    for (const FlexItem& item : ctx.items) {
        float width;
        if (item.size.width) {
            width = *item.size.width;
        } else {
            width = solver
                        .size_of(item.node, {}, ctx.basis, ctx.room, SizingMode::InherentSize,
                                 {false, !ctx.basis.height}, true)
                        .width;
        }
        widest = std::max(widest, std::max(item.padding_cross, clamp_size(width, item.min.width, item.max.width)));
    }
    const float padding = horizontal(ctx.style->padding);
    return std::max(padding, clamp_size(widest + padding, ctx.box.min.width, ctx.box.max.width));
}

// ---- 8. Calculate the cross size of each flex line ---------------------------------------

void calculate_line_cross_sizes(FlexContext& ctx) {
    const Axes& a = ctx.axes;
    if (ctx.single_line && a.cross(ctx.inner) && !ctx.lines.empty()) {
        ctx.lines[0].cross_size = *a.cross(ctx.inner);
        return;
    }
    for (FlexLine& line : ctx.lines) {
        line.cross_size = 0;
        for (std::size_t i = line.begin; i < line.end; ++i)
            line.cross_size = std::max(line.cross_size, ctx.items[i].hypothetical_cross);
    }
    if (ctx.single_line && !ctx.lines.empty()) {
        const float padding = a.cross_sum(ctx.style->padding);
        const auto min = a.cross(ctx.box.min);
        const auto max = a.cross(ctx.box.max);
        ctx.lines[0].cross_size = std::max(0.f, clamp_size(ctx.lines[0].cross_size + padding, min, max) - padding);
    }
}

// ---- 9. Stretch the lines (align-content: normal) ----------------------------------------

void stretch_lines(FlexContext& ctx) {
    const auto inner_cross = ctx.axes.cross(ctx.inner);
    if (ctx.single_line || !inner_cross || ctx.lines.empty()) return;
    float used = gaps(ctx.cross_gap, ctx.lines.size());
    for (const FlexLine& line : ctx.lines) used += line.cross_size;
    const float extra = *inner_cross - used;
    if (extra <= 0) return;
    for (FlexLine& line : ctx.lines) line.cross_size += extra / float(ctx.lines.size());
}

// ---- 11. Determine the used cross size of each item --------------------------------------

void determine_used_cross_sizes(FlexContext& ctx) {
    const Axes& a = ctx.axes;
    for (const FlexLine& line : ctx.lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& item = ctx.items[i];
            if (ctx.style->align_items == AlignItems::Stretch && !a.cross(item.size)) {
                item.used_cross =
                    std::max(item.padding_cross, clamp_size(line.cross_size, a.cross(item.min), a.cross(item.max)));
            } else {
                item.used_cross = item.hypothetical_cross;
            }
        }
    }
}

// ---- 12. Distribute the remaining free space (justify-content) ---------------------------

void distribute_main_free_space(FlexContext& ctx) {
    for (const FlexLine& line : ctx.lines) {
        const std::size_t count = line.end - line.begin;
        float used = gaps(ctx.main_gap, count);
        for (std::size_t i = line.begin; i < line.end; ++i) used += ctx.items[i].target_main;
        const float free = ctx.inner_main - used;

        float offset = 0;
        float between = ctx.main_gap;
        switch (ctx.style->justify_content) {
            case JustifyContent::Start:
                break;
            case JustifyContent::End:
                offset = free;
                break;
            case JustifyContent::Center:
                offset = free / 2;
                break;
            case JustifyContent::SpaceBetween:
                // With one item or no room left it falls back to flex-start.
                if (count > 1 && free > 0) between += free / float(count - 1);
                break;
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            ctx.items[i].offset_main = offset;
            offset += ctx.items[i].target_main + between;
        }
    }
}

// ---- 13-14. Align each item in its line (align-items) ------------------------------------

void align_items_in_lines(FlexContext& ctx) {
    for (const FlexLine& line : ctx.lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& item = ctx.items[i];
            const float free = line.cross_size - item.used_cross;
            switch (ctx.style->align_items) {
                case AlignItems::Start:
                case AlignItems::Stretch:
                    item.offset_cross = 0;
                    break;
                case AlignItems::End:
                    item.offset_cross = free;
                    break;
                case AlignItems::Center:
                    item.offset_cross = free / 2;
                    break;
            }
        }
    }
}

// ---- 15. Determine the flex container's used cross size ----------------------------------

void determine_container_cross_size(FlexContext& ctx) {
    const Axes& a = ctx.axes;
    const float padding = a.cross_sum(ctx.style->padding);
    if (auto fixed = a.cross(ctx.fixed)) {
        ctx.inner_cross = std::max(0.f, *fixed - padding);
        return;
    }
    float sum = gaps(ctx.cross_gap, ctx.lines.size());
    for (const FlexLine& line : ctx.lines) sum += line.cross_size;
    const float outer = clamp_size(sum + padding, a.cross(ctx.box.min), a.cross(ctx.box.max));
    ctx.inner_cross = std::max(0.f, outer - padding);
}

// ---- 16. Align the flex lines (align-content: start after stretching) --------------------

void position_lines(FlexContext& ctx) {
    float offset = 0;
    for (FlexLine& line : ctx.lines) {
        line.offset_cross = offset;
        offset += line.cross_size + ctx.cross_gap;
    }
}

// ---- Final placement ---------------------------------------------------------------------

// Whether an item's used height may serve its children as a percentage basis: in a column only
// when the column's height is definite; in a row unless the item keeps its content height.
bool item_height_indefinite(const FlexContext& ctx, const FlexItem& item) {
    if (!ctx.axes.row) return !ctx.basis.height;
    return !item.size.height && ctx.style->align_items != AlignItems::Stretch;
}

Size<float> place_items(Solver& solver, std::uint32_t node, const FlexContext& ctx, Size<float> node_size) {
    const Axes& a = ctx.axes;
    const Edges<float>& pad = ctx.style->padding;
    // Widths are definite once laid out; a height only when the container's height is.
    const OptSize basis{a.row ? ctx.inner_main : ctx.inner_cross, ctx.basis.height};
    ContentExtent extent;
    for (const FlexLine& line : ctx.lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const FlexItem& item = ctx.items[i];
            const Point location = a.point(a.main_start(pad) + item.offset_main,
                                           a.cross_start(pad) + line.offset_cross + item.offset_cross);
            solver.place(item.node, location, a.make(item.target_main, item.used_cross), basis,
                         {false, item_height_indefinite(ctx, item)});
            const Layout& placed = solver.layout(item.node);
            extent.add(placed.location, placed.size, placed.content_size, item.style->overflow);
        }
    }
    place_absolute_children(solver, node, node_size, extent);
    return extent.finish(pad);
}

}  // namespace

LayoutOutput compute_flexbox(Solver& solver, std::uint32_t node, const LayoutInput& input) {
    // The items of all but the largest containers fit in a few kilobytes of stack: a solve runs
    // this thousands of times and would otherwise spend a tenth of its time allocating.
    std::array<std::byte, k_scratch_bytes> scratch;
    std::pmr::monotonic_buffer_resource arena(scratch.data(), scratch.size());
    const Style& style = solver.style(node);
    FlexContext ctx(&arena);
    ctx.axes.row = style.flex_direction == FlexDirection::Row;
    ctx.style = &style;
    ctx.box = resolve_box(style, input);
    ctx.fixed = fixed_size(ctx.box, input);
    if (input.run_mode == RunMode::ComputeSize && ctx.fixed.width && ctx.fixed.height)
        return {{*ctx.fixed.width, *ctx.fixed.height}, {}};

    const Edges<float>& pad = style.padding;
    auto inner_of = [](std::optional<float> outer, float padding) -> std::optional<float> {
        if (!outer) return std::nullopt;
        return std::max(0.f, *outer - padding);
    };
    ctx.inner = {inner_of(ctx.fixed.width, horizontal(pad)), inner_of(ctx.fixed.height, vertical(pad))};
    ctx.basis = percent_basis(ctx.box, input, pad);
    ctx.main_gap = ctx.axes.main(style.gap);
    ctx.cross_gap = ctx.axes.cross(style.gap);
    ctx.single_line = style.flex_wrap == FlexWrap::NoWrap;

    const bool width_alone = input.run_mode == RunMode::ComputeSize && input.width_only;
    if (width_alone && ctx.fixed.width) return {{*ctx.fixed.width, 0}, {}};

    generate_flex_items(solver, node, ctx);
    ctx.room = determine_available_space(ctx, input);
    if (width_alone && !ctx.axes.row && ctx.single_line) return {{column_width_alone(solver, ctx), 0}, {}};
    determine_flex_base_sizes(solver, ctx);
    determine_container_main_size(solver, ctx);
    // A row asked for its width alone has it now; its items' heights would be worked out at the
    // widths this pass gives them, which a sizing pass at min-content never gives them for real.
    if (width_alone && ctx.axes.row) return {{ctx.inner_main + horizontal(pad), 0}, {}};
    collect_flex_lines(ctx);
    for (FlexLine& line : ctx.lines) resolve_flexible_lengths(ctx, line);
    determine_hypothetical_cross_sizes(solver, ctx);
    calculate_line_cross_sizes(ctx);
    stretch_lines(ctx);
    determine_used_cross_sizes(ctx);
    distribute_main_free_space(ctx);
    align_items_in_lines(ctx);
    determine_container_cross_size(ctx);

    const Axes& a = ctx.axes;
    const Size<float> node_size = a.make(ctx.inner_main + a.main_sum(pad), ctx.inner_cross + a.cross_sum(pad));
    if (input.run_mode == RunMode::ComputeSize) return {node_size, {}};

    position_lines(ctx);
    return {node_size, place_items(solver, node, ctx, node_size)};
}

}  // namespace mavo_ui::layout
