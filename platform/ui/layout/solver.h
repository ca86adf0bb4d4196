#pragma once
// Internals shared by the layout algorithms: what a node stores, the sizing request every
// algorithm answers, the per-node answer cache and the small box-model helpers.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

#include "platform/ui/layout/layout_tree.h"

namespace mavo_ui::layout {

using OptSize = Size<std::optional<float>>;

// ComputeSize only answers the node's size; PerformLayout also places every descendant.
enum class RunMode : std::uint8_t { PerformLayout, ComputeSize };

// ContentSize ignores the node's own size, min and max properties: used for the content size
// suggestion of a flex item's automatic minimum size.
enum class SizingMode : std::uint8_t { InherentSize, ContentSize };

struct LayoutInput {
    RunMode run_mode = RunMode::PerformLayout;
    SizingMode sizing_mode = SizingMode::InherentSize;
    OptSize known;                   // border-box sizes already fixed by the parent
    OptSize parent_size;             // the basis of the node's percentages
    Size<AvailableSpace> available;  // room for the border box
    // Known sizes that the node's children may not resolve percentages against: the height of
    // a flex item in a column whose own height is not definite, say.
    Size<bool> indefinite;
    // Only the width of the answer is used (a row sizing its items along its main axis): a
    // container may leave the height out rather than lay its content out at a width it is never
    // given (a text a character a line, at its min-content width).
    bool width_only = false;

    bool operator==(const LayoutInput&) const = default;
};

struct LayoutOutput {
    Size<float> size;
    Size<float> content_size;
};

// A node's earlier answers. A request hits an entry that asked the same. (Reusing an answer
// for a request that fixes the size the answer produced is not safe: an auto-fill grid sized
// by its content has one column, yet at that same width it may fit two.)
class LayoutCache {
public:
    std::optional<LayoutOutput> get(const LayoutInput& input) const;
    void store(const LayoutInput& input, const LayoutOutput& output);
    void clear();

private:
    struct Entry {
        LayoutInput input;
        LayoutOutput output;
    };
    static constexpr std::size_t k_size_entries = 8;

    static bool matches(const Entry& entry, const LayoutInput& input);

    std::array<Entry, k_size_entries> sizes_{};
    std::uint8_t size_count_ = 0;
    std::uint8_t next_size_ = 0;
    std::optional<Entry> final_;
};

inline constexpr std::uint32_t k_no_parent = UINT32_MAX;

// What a node's own size, min and max say about which parts of a request it can hear (see
// Solver::relevant_part); worked out once, when the style is set.
struct BoxTraits {
    Size<bool> percent;       // a percentage along the axis
    bool all_auto = true;     // no size, min or max on either axis
    bool auto_height = true;  // no height, min height or max height

    static BoxTraits of(const Style& style);
};

struct LayoutTree::Node {
    Style style;
    BoxTraits traits;
    std::vector<NodeId> children;
    MeasureFunction measure;
    LayoutCache cache;
    Layout layout;
    std::uint32_t parent = k_no_parent;
    std::uint32_t generation = 0;
    bool alive = false;
    bool dirty = true;
};

// Runs the algorithms over one tree during compute_layout. Every child is sized through
// compute(), which answers from the child's cache when it can.
class Solver {
public:
    explicit Solver(LayoutTree& tree) : tree_(tree) {}

    LayoutOutput compute(std::uint32_t node, const LayoutInput& input);

    // Border-box size of a node for the given request, without placing anything.
    Size<float> size_of(std::uint32_t node, OptSize known, OptSize parent_size, Size<AvailableSpace> available,
                        SizingMode mode = SizingMode::InherentSize, Size<bool> indefinite = {},
                        bool width_only = false);
    // Lays the node out at its final size and stores its box at the given location.
    void place(std::uint32_t node, Point location, Size<float> size, OptSize parent_size, Size<bool> indefinite = {});
    // A node that takes no part in layout (display none): it and its subtree get empty boxes.
    void hide(std::uint32_t node);
    // The children laid out in the flow, in order; hidden children get their empty boxes here.
    std::pmr::vector<std::uint32_t> in_flow_children(
        std::uint32_t node, std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    void set_layout(std::uint32_t node, const Layout& layout);

    const Style& style(std::uint32_t node) const { return tree_.nodes_[node].style; }
    std::span<const NodeId> children(std::uint32_t node) const { return tree_.nodes_[node].children; }
    const MeasureFunction& measure(std::uint32_t node) const { return tree_.nodes_[node].measure; }
    const Layout& layout(std::uint32_t node) const { return tree_.nodes_[node].layout; }

private:
    LayoutInput relevant_part(std::uint32_t node, const LayoutInput& input) const;
    LayoutOutput dispatch(std::uint32_t node, const LayoutInput& input);

    LayoutTree& tree_;
};

// The algorithms, one per display type; each answers a LayoutInput for one node.
LayoutOutput compute_leaf(Solver& solver, std::uint32_t node, const LayoutInput& input);
LayoutOutput compute_flexbox(Solver& solver, std::uint32_t node, const LayoutInput& input);
LayoutOutput compute_block(Solver& solver, std::uint32_t node, const LayoutInput& input);
LayoutOutput compute_grid(Solver& solver, std::uint32_t node, const LayoutInput& input);

// ---- box-model helpers -------------------------------------------------------------------

inline std::optional<float> opt_min(std::optional<float> a, std::optional<float> b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}

// CSS clamping: min wins over max.
inline float clamp_size(float value, std::optional<float> min, std::optional<float> max) {
    if (max) value = std::min(value, *max);
    if (min) value = std::max(value, *min);
    return value;
}

inline std::optional<float> clamp_size(std::optional<float> value, std::optional<float> min, std::optional<float> max) {
    if (!value) return std::nullopt;
    return clamp_size(*value, min, max);
}

inline OptSize resolve(const Size<Dimension>& dims, const OptSize& basis) {
    return {dims.width.resolve(basis.width), dims.height.resolve(basis.height)};
}

inline AvailableSpace shrink(AvailableSpace space, float by) {
    if (space.is_definite()) return AvailableSpace::definite(std::max(0.f, space.value - by));
    return space;
}

inline float gaps(float gap, std::size_t count) { return count > 1 ? gap * float(count - 1) : 0.f; }

inline float horizontal(const Edges<float>& e) { return e.left + e.right; }
inline float vertical(const Edges<float>& e) { return e.top + e.bottom; }

// A box's own size, min and max resolved against its percentage basis; empty in ContentSize
// mode, where the box is sized by its content alone.
struct BoxSizes {
    OptSize size;
    OptSize min;
    OptSize max;

    // The style size clamped by min and max, each axis where it is known.
    OptSize clamped() const {
        return {clamp_size(size.width, min.width, max.width), clamp_size(size.height, min.height, max.height)};
    }
};

BoxSizes resolve_box(const Style& style, const LayoutInput& input);

// The size the box is fixed at before looking at its content: the parent's known size, else
// the box's own clamped style size.
OptSize fixed_size(const BoxSizes& box, const LayoutInput& input);

// The box's content-box size where its children may resolve percentages against it.
OptSize percent_basis(const BoxSizes& box, const LayoutInput& input, const Edges<float>& padding);

// The room a box offers its content along one axis: its own size where fixed, else the room
// it was given clamped by its min and max; a max-content request never exceeds the max.
AvailableSpace content_room(std::optional<float> fixed, AvailableSpace available, std::optional<float> min,
                            std::optional<float> max, float padding);

// Accumulates how far children reach: the content size of a container.
class ContentExtent {
public:
    void add(Point location, Size<float> size, Size<float> child_content, Size<Overflow> overflow);
    Size<float> finish(const Edges<float>& padding) const;

private:
    Size<float> reach_;
};

// Places the absolutely positioned children of a container whose final border-box size is
// known; they also extend its content.
void place_absolute_children(Solver& solver, std::uint32_t node, Size<float> node_size, ContentExtent& extent);

}  // namespace mavo_ui::layout
