// Grid layout for the toolkit's card grids: columns are repeat(auto-fill, minmax(<px>, 1fr))
// (or one auto column without a template), items are auto-placed row by row into single
// cells, rows are implicit and auto-sized. The track sizing follows the CSS grid algorithm:
// initialise, resolve intrinsic sizes, maximise, expand flexible tracks, stretch auto tracks.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/layout/solver.h"

namespace mavo_ui::layout {

namespace {

// Marks a growth limit that no contribution has set yet; resolve_intrinsic_track_sizes turns any
// limit still infinite into the track's base size.
constexpr float k_infinity = std::numeric_limits<float>::infinity();
// Floor of the track size when counting auto-fill repetitions, so that a zero minimum cannot
// ask for infinitely many columns.
constexpr float k_min_repeat_track = 1.0f;
// Browsers cap the tracks a repetition may make; an absurd width must not allocate millions.
constexpr std::size_t k_max_repetitions = 10000;

// One column or row: the sizing steps grow base in place, limit caps how far maximize_tracks may
// take it, and offset is its start, padding included, set by position_tracks.
struct Track {
    std::optional<float> fixed_min;  // otherwise an auto minimum
    float flex = 0;                  // fr factor of the maximum; 0 is an auto maximum
    // Largest minimum and max-content contributions of the items in this track.
    float min_contribution = 0;
    float max_contribution = 0;

    float base = 0;
    float limit = 0;
    float offset = 0;
};

// column and row come from auto-placement order; width and height are set by row_contributions and
// reused unchanged by place_grid_items.
struct GridItem {
    std::uint32_t node = 0;
    const Style* style = nullptr;
    std::size_t column = 0;
    std::size_t row = 0;
    float width = 0;   // used width in its cell
    float height = 0;  // height laid out at that width
};

struct GridContext {
    const Style* style = nullptr;
    BoxSizes box;
    OptSize fixed;
    OptSize inner;
    std::vector<GridItem> items;
    std::vector<Track> columns;
    std::vector<Track> rows;
};

float track_sum(const std::vector<Track>& tracks, float gap) {
    float sum = gaps(gap, tracks.size());
    for (const Track& t : tracks) sum += t.base;
    return sum;
}

// ---- Explicit grid: how many columns auto-fill makes --------------------------------------

std::size_t auto_fill_repetitions(const GridContext& ctx, AvailableSpace room) {
    // Requires grid_columns to be set, which explicit_columns checks first. The space is tried in
    // order: fixed content width, definite room, then max-width minus padding. With space 500, gap
    // 10 and track 120, floor(510 / 130) gives 3 columns (380 px); a fourth would need 510.
    const float track = std::max(k_min_repeat_track, ctx.style->grid_columns->min_width);
    const float gap = ctx.style->gap.width;
    const float padding = horizontal(ctx.style->padding);
    std::optional<float> space = ctx.inner.width;
    if (!space && room.is_definite()) space = room.value;
    if (!space && ctx.box.max.width) space = std::max(0.f, *ctx.box.max.width - padding);
    // Clamping before the conversion keeps the count between 1 and the cap, even for negative or
    // enormous quotients.
    auto count = [](float n) { return std::size_t(std::clamp(n, 1.f, float(k_max_repetitions))); };
    if (space) return count(std::floor((*space + gap) / (track + gap)));
    if (ctx.box.min.width) {
        const float min = std::max(0.f, *ctx.box.min.width - padding);
        // Only a min-width is known, so the count rounds up to fill it: min 300, track 100, gap 10
        // gives ceil(310 / 110) = 3 columns.
        return count(std::ceil((min + gap) / (track + gap)));
    }
    return 1;
}

std::vector<Track> explicit_columns(const GridContext& ctx, AvailableSpace room) {
    // Without a template the grid has one auto column: no fixed minimum and no flex.
    if (!ctx.style->grid_columns) return {Track{}};
    Track track;
    track.fixed_min = ctx.style->grid_columns->min_width;
    track.flex = 1;
    // Every repetition is the same track: its pixel minimum as a fixed minimum and a 1fr maximum.
    return std::vector<Track>(auto_fill_repetitions(ctx, room), track);
}

// ---- Placement ----------------------------------------------------------------------------

void place_items_in_cells(Solver& solver, std::uint32_t node, GridContext& ctx) {
    // Item k goes to column k % columns and row k / columns, so with 3 columns item 7 lands in
    // column 1, row 2. columns is at least 1 because explicit_columns never returns an empty list.
    const std::size_t columns = ctx.columns.size();
    for (std::uint32_t child : solver.in_flow_children(node)) {
        const std::size_t k = ctx.items.size();
        ctx.items.push_back({child, &solver.style(child), k % columns, k / columns});
    }
    // Rounds up, so 7 items in 3 columns need 3 rows; no items give no rows.
    const std::size_t rows = (ctx.items.size() + columns - 1) / columns;
    ctx.rows.assign(rows, Track{});
}

// ---- Track sizing algorithm ---------------------------------------------------------------

void initialise_tracks(std::vector<Track>& tracks) {
    for (Track& t : tracks) {
        // A track starts at its fixed minimum, or at 0 for an auto minimum.
        t.base = t.fixed_min.value_or(0);
        t.limit = k_infinity;
    }
}

// Items span one track each, and items in flexible tracks are left to the flex step.
void resolve_intrinsic_track_sizes(std::vector<Track>& tracks) {
    for (Track& t : tracks) {
        // Flexible tracks are skipped here; for an auto track the base becomes its largest minimum
        // contribution, and the limit is never below the base.
        if (t.flex > 0) continue;
        if (!t.fixed_min) t.base = t.min_contribution;
        t.limit = std::max(t.base, t.max_contribution);
    }
    for (Track& t : tracks) {
        // Flexible tracks leave with limit equal to base, so the to_limit distribution in
        // maximize_tracks never opens them and their growth is left to expand_flexible_tracks.
        if (std::isinf(t.limit)) t.limit = t.base;
    }
}

// Grows base sizes equally; with to_limit, tracks that would pass their growth limit stop at
// it and the rest share what they leave. Every round freezes a track or ends, so it ends.
void distribute_equally(std::vector<Track>& tracks, float free, bool (*eligible)(const Track&), bool to_limit) {
    // Example with to_limit: free 90 and three open tracks with 10, 100 and 100 px of headroom.
    // The share is 30, so the first track jumps to its limit and free drops to 80. The next round
    // gives 40 to each of the other two.
    std::vector<bool> open(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        open[i] = eligible(tracks[i]) && (!to_limit || tracks[i].base < tracks[i].limit);
    while (free > 0) {
        const auto count = std::count(open.begin(), open.end(), true);
        if (count == 0) return;
        const float share = free / float(count);
        bool froze = false;
        for (std::size_t i = 0; to_limit && i < tracks.size(); ++i) {
            Track& t = tracks[i];
            if (open[i] && t.limit - t.base <= share) {
                free -= t.limit - t.base;
                t.base = t.limit;
                open[i] = false;
                froze = true;
            }
        }
        // A frozen track changed both free and the open count, so the share is worked out again
        // before anything is handed out.
        if (froze) continue;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (open[i]) tracks[i].base += share;
        }
        // Without to_limit, one round adds the same share to every eligible track and ends.
        return;
    }
}

void maximize_tracks(std::vector<Track>& tracks, AvailableSpace space, float gap) {
    // At max-content every track grows to its limit; under a min-content constraint bases stay as
    // they are.
    if (space.kind == AvailableSpace::Kind::MaxContent) {
        for (Track& t : tracks) t.base = std::max(t.base, t.limit);
        return;
    }
    if (space.is_definite())
        distribute_equally(
            tracks, space.value - track_sum(tracks, gap), [](const Track&) { return true; }, true);
}

// "Find the size of an fr": tracks whose share would fall below their base size are treated
// as inflexible and the share is recomputed.
float find_fr_size(const std::vector<Track>& tracks, float space) {
    std::vector<bool> inflexible(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) inflexible[i] = tracks[i].flex == 0;
    while (true) {
        float leftover = space;
        float flex_sum = 0;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (inflexible[i])
                leftover -= tracks[i].base;
            else
                flex_sum += tracks[i].flex;
        }
        // Dividing by at least 1 keeps flex sums below 1 from enlarging the fr. Example: space
        // 300, two 1fr tracks with bases 200 and 20. The first round gives fr 150, below 200, so
        // that track turns inflexible. The next round gives fr 100, which the 20 px track accepts.
        const float fr = leftover / std::max(1.f, flex_sum);
        bool changed = false;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (!inflexible[i] && fr * tracks[i].flex < tracks[i].base) {
                inflexible[i] = true;
                changed = true;
            }
        }
        // Each round either marks another track inflexible or returns, so the loop ends.
        if (!changed) return fr;
    }
}

void expand_flexible_tracks(std::vector<Track>& tracks, AvailableSpace space, float gap) {
    float fr = 0;
    switch (space.kind) {
        case AvailableSpace::Kind::MinContent:
            // Under a min-content constraint flexible tracks keep their base sizes.
            return;
        case AvailableSpace::Kind::Definite:
            fr = find_fr_size(tracks, space.value - gaps(gap, tracks.size()));
            break;
        case AvailableSpace::Kind::MaxContent:
            for (const Track& t : tracks) {
                // The largest per-fr need wins, so every flexible track fits its base and its
                // max-content contribution at that fr.
                if (t.flex > 0) fr = std::max(fr, std::max(t.base, t.max_contribution) / std::max(1.f, t.flex));
            }
            break;
    }
    for (Track& t : tracks) {
        // The fr share only grows a track; a base already larger is kept.
        if (t.flex > 0) t.base = std::max(t.base, fr * t.flex);
    }
}

// Hands leftover definite space in equal shares to non-flexible tracks with no limit; compute_grid
// asks for this only for rows.
void stretch_auto_tracks(std::vector<Track>& tracks, AvailableSpace space, float gap) {
    if (space.is_definite())
        distribute_equally(
            tracks, space.value - track_sum(tracks, gap), [](const Track& t) { return t.flex == 0; }, false);
}

// The steps run in this order because each reads the base sizes the one before it left.
void size_tracks(std::vector<Track>& tracks, AvailableSpace space, float gap, bool stretch) {
    initialise_tracks(tracks);
    resolve_intrinsic_track_sizes(tracks);
    maximize_tracks(tracks, space, gap);
    expand_flexible_tracks(tracks, space, gap);
    if (stretch) stretch_auto_tracks(tracks, space, gap);
}

// ---- Contributions ------------------------------------------------------------------------

// Only auto tracks need their items' widths, and flexible ones only when the grid's width is
// being found from its content.
void column_contributions(Solver& solver, GridContext& ctx, AvailableSpace space) {
    // The column widths are not known yet, so percentages in the item's min and max sizes resolve
    // to none.
    const OptSize unknown;
    for (const GridItem& item : ctx.items) {
        Track& track = ctx.columns[item.column];
        // A flexible track reads max_contribution only at max-content, and a track with a fixed
        // minimum and no flex reads no contribution.
        const bool needed = track.flex > 0 ? space.kind == AvailableSpace::Kind::MaxContent : !track.fixed_min;
        if (!needed) continue;
        const OptSize min = resolve(item.style->min_size, unknown);
        const OptSize max = resolve(item.style->max_size, unknown);
        float min_content;
        float max_content;
        float minimum;
        // An item with its own pixel width contributes that width as its minimum, min-content and
        // max-content size alike.
        if (auto own = clamp_size(item.style->size.width.resolve(std::nullopt), min.width, max.width)) {
            min_content = max_content = minimum = *own;
        } else {
            auto width_under = [&](AvailableSpace constraint) {
                return clamp_size(
                    solver.size_of(item.node, {}, unknown, {constraint, AvailableSpace::max_content()}).width,
                    min.width, max.width);
            };
            min_content = width_under(AvailableSpace::min_content());
            max_content = width_under(AvailableSpace::max_content());
            // The automatic minimum is the min-content width, except for a scroll container, whose
            // minimum is 0.
            if (min.width)
                minimum = *min.width;
            else
                minimum = item.style->overflow.width == Overflow::Visible ? min_content : 0;
        }
        track.min_contribution = std::max(track.min_contribution, minimum);
        track.max_contribution = std::max(track.max_contribution, max_content);
    }
}

// Items are as wide as their column unless their own width says otherwise (justify-items:
// normal stretches), and as tall as their content at that width.
void row_contributions(Solver& solver, GridContext& ctx) {
    for (GridItem& item : ctx.items) {
        // Needs the column bases, so it runs only after the columns are sized.
        const float column = ctx.columns[item.column].base;
        const OptSize area{column, std::nullopt};
        const OptSize min = resolve(item.style->min_size, area);
        const OptSize max = resolve(item.style->max_size, area);
        // Without its own width the item stretches to the column; either way it is clamped and
        // never narrower than its horizontal padding.
        item.width =
            std::max(horizontal(item.style->padding),
                     clamp_size(item.style->size.width.resolve(column).value_or(column), min.width, max.width));
        const OptSize known{item.width,
                            clamp_size(item.style->size.height.resolve(std::nullopt), min.height, max.height)};
        item.height =
            solver
                .size_of(item.node, known, area, {AvailableSpace::definite(item.width), AvailableSpace::max_content()})
                .height;
        // An auto height adds its min-height as the minimum when one is set, or 0 for a scroll
        // container; otherwise the measured height serves for both contributions.
        float minimum = item.height;
        if (!known.height) {
            if (min.height)
                minimum = *min.height;
            else if (item.style->overflow.height != Overflow::Visible)
                minimum = 0;
        }
        Track& row = ctx.rows[item.row];
        row.min_contribution = std::max(row.min_contribution, minimum);
        row.max_contribution = std::max(row.max_contribution, item.height);
    }
}

// ---- Alignment ----------------------------------------------------------------------------

void position_tracks(std::vector<Track>& tracks, float start, float gap, float inner, JustifyContent distribution) {
    // free may be negative, and then End and Center move the tracks before the start; SpaceBetween
    // widens gaps only for more than one track with room to spare.
    const float free = inner - track_sum(tracks, gap);
    float offset = start;
    float between = gap;
    switch (distribution) {
        case JustifyContent::Start:
            break;
        case JustifyContent::End:
            offset += free;
            break;
        case JustifyContent::Center:
            offset += free / 2;
            break;
        case JustifyContent::SpaceBetween:
            if (tracks.size() > 1 && free > 0) between += free / float(tracks.size() - 1);
            break;
    }
    for (Track& t : tracks) {
        t.offset = offset;
        offset += t.base + between;
    }
}

// A stretched item fills its cell, so it starts at 0 like Start; an item taller than its row gets
// a negative offset.
float align_in_cell(AlignItems align, float cell, float size) {
    switch (align) {
        case AlignItems::Start:
        case AlignItems::Stretch:
            return 0;
        case AlignItems::End:
            return cell - size;
        case AlignItems::Center:
            return (cell - size) / 2;
    }
    return 0;
}

Size<float> place_grid_items(Solver& solver, std::uint32_t node, const GridContext& ctx, Size<float> node_size) {
    ContentExtent extent;
    for (const GridItem& item : ctx.items) {
        const Track& column = ctx.columns[item.column];
        const Track& row = ctx.rows[item.row];
        const OptSize area{column.base, row.base};
        const OptSize min = resolve(item.style->min_size, area);
        const OptSize max = resolve(item.style->max_size, area);
        float height = item.height;
        // Height precedence: the item's own height resolved against the row, then the full row
        // when stretching, then the height measured at its width.
        if (auto own = item.style->size.height.resolve(row.base))
            height = clamp_size(*own, min.height, max.height);
        else if (ctx.style->align_items == AlignItems::Stretch)
            height = clamp_size(row.base, min.height, max.height);
        height = std::max(height, vertical(item.style->padding));
        const Point location{column.offset, row.offset + align_in_cell(ctx.style->align_items, row.base, height)};
        // The width is the one row_contributions worked out, so each item is laid out at the width
        // its row height was measured at.
        solver.place(item.node, location, {item.width, height}, area);
        const Layout& placed = solver.layout(item.node);
        extent.add(placed.location, placed.size, placed.content_size, item.style->overflow);
    }
    place_absolute_children(solver, node, node_size, extent);
    return extent.finish(ctx.style->padding);
}

}  // namespace

LayoutOutput compute_grid(Solver& solver, std::uint32_t node, const LayoutInput& input) {
    const Style& style = solver.style(node);
    GridContext ctx;
    ctx.style = &style;
    ctx.box = resolve_box(style, input);
    ctx.fixed = fixed_size(ctx.box, input);
    // A sizing pass with both sides fixed needs no track sizing at all.
    if (input.run_mode == RunMode::ComputeSize && ctx.fixed.width && ctx.fixed.height)
        return {{*ctx.fixed.width, *ctx.fixed.height}, {}};

    const Edges<float>& pad = style.padding;
    if (ctx.fixed.width) ctx.inner.width = std::max(0.f, *ctx.fixed.width - horizontal(pad));
    if (ctx.fixed.height) ctx.inner.height = std::max(0.f, *ctx.fixed.height - vertical(pad));

    const AvailableSpace column_space =
        content_room(ctx.fixed.width, input.available.width, ctx.box.min.width, ctx.box.max.width, horizontal(pad));

    ctx.columns = explicit_columns(ctx, column_space);
    place_items_in_cells(solver, node, ctx);

    column_contributions(solver, ctx, column_space);
    size_tracks(ctx.columns, column_space, style.gap.width, false);
    // An auto width is the column total plus padding, clamped by min and max and never below the
    // padding.
    const float width = ctx.fixed.width.value_or(std::max(
        horizontal(pad),
        clamp_size(track_sum(ctx.columns, style.gap.width) + horizontal(pad), ctx.box.min.width, ctx.box.max.width)));

    // An auto height is the grid's max-content height.
    row_contributions(solver, ctx);
    // Without a definite height every row grows to its limit, which makes the height the grid's
    // max-content height.
    const AvailableSpace row_space =
        ctx.inner.height ? AvailableSpace::definite(*ctx.inner.height) : AvailableSpace::max_content();
    // Only here do auto rows share a definite height left over after sizing.
    size_tracks(ctx.rows, row_space, style.gap.height, true);
    const float height = ctx.fixed.height.value_or(std::max(
        vertical(pad),
        clamp_size(track_sum(ctx.rows, style.gap.height) + vertical(pad), ctx.box.min.height, ctx.box.max.height)));

    const Size<float> node_size{width, height};
    // A sizing pass returns before tracks are positioned or items placed.
    if (input.run_mode == RunMode::ComputeSize) return {node_size, {}};

    // Columns follow justify-content within the content box while rows always start at the top
    // padding edge.
    position_tracks(ctx.columns, pad.left, style.gap.width, width - horizontal(pad), style.justify_content);
    position_tracks(ctx.rows, pad.top, style.gap.height, height - vertical(pad), JustifyContent::Start);
    return {node_size, place_grid_items(solver, node, ctx, node_size)};
}

}  // namespace mavo_ui::layout
