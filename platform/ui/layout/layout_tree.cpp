/*
 * Keeps layout nodes in a slot vector addressed by index plus generation, links them into
 * parent/child trees, and drives the Solver and its per-node answer cache. Freed slots go on free_
 * with a bumped generation, so a stale NodeId fails find while its slot is reused. Each mutator
 * validates its arguments first, then edits the links, then calls invalidate to clear caches from
 * that node up to its root. compute_layout sizes the root and hands it to Solver::compute, which
 * trims the request to what can matter, tries the node's LayoutCache, otherwise dispatches by
 * display type, and stores the answer.
 */
#include "platform/ui/layout/layout_tree.h"

#include <exception>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/ui/layout/solver.h"

namespace mavo_ui::layout {

namespace {

// The message carries both halves of the id, so index 3 generation 2 reads "unknown layout node
// 3v2" and a stale id can be told from an out-of-range one.
std::string unknown_node(NodeId node) { return fmt::format("unknown layout node {}v{}", node.index, node.generation); }

}  // namespace

LayoutTree::LayoutTree() = default;
LayoutTree::~LayoutTree() = default;
LayoutTree::LayoutTree(LayoutTree&&) noexcept = default;
LayoutTree& LayoutTree::operator=(LayoutTree&&) noexcept = default;

// An index past the end, a slot that is not alive, or a generation other than the slot's current
// one all give null; an id for slot 3 issued at generation 1 stops resolving once freeing slot 3
// raises it to 2.
LayoutTree::Node* LayoutTree::find(NodeId node) {
    if (node.index >= nodes_.size()) return nullptr;
    Node& n = nodes_[node.index];
    return n.alive && n.generation == node.generation ? &n : nullptr;
}

// The non-const find only reads, so casting away const here lets both overloads share one body.
const LayoutTree::Node* LayoutTree::find(NodeId node) const { return const_cast<LayoutTree*>(this)->find(node); }

bool LayoutTree::contains(NodeId node) const { return find(node) != nullptr; }

// Every slot is either alive or on the free list, so the difference is the number of live nodes.
std::size_t LayoutTree::node_count() const { return nodes_.size() - free_.size(); }

// The most recently freed slot is reused first; only when none is free does the vector grow.
NodeId LayoutTree::new_leaf(Style style) {
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    Node& n = nodes_[index];
    // The generation raised when the slot was freed is kept across the reset, so the new id cannot
    // equal an id handed out for an earlier occupant.
    const std::uint32_t generation = n.generation;
    n = Node{};
    n.generation = generation;
    // Traits are derived before the style is moved into the node, since style is empty after the
    // move.
    n.traits = BoxTraits::of(style);
    n.style = std::move(style);
    n.alive = true;
    return {index, generation};
}

mavo::Result<NodeId> LayoutTree::new_with_children(Style style, std::span<const NodeId> children) {
    // The node does not exist yet, so an index that no slot has stands in as parent: the ancestor
    // walk never runs and any child that already has a parent is rejected. Checking before
    // new_leaf means a failure allocates no slot.
    if (auto ok = check_new_children(NodeId{UINT32_MAX, 0}, children); !ok) return mavo::err(ok.error());
    NodeId node = new_leaf(std::move(style));
    attach_children(node.index, children);
    return node;
}

// Returns the first problem found, checking each child in list order.
mavo::Status LayoutTree::check_new_children(NodeId parent, std::span<const NodeId> children) const {
    std::unordered_set<std::uint32_t> seen;
    for (NodeId child : children) {
        const Node* c = find(child);
        if (!c) return mavo::err(unknown_node(child));
        // find has already matched the generation, so one index names one live node and duplicates
        // can be keyed by index alone.
        if (!seen.insert(child.index).second)
            return mavo::err(fmt::format("layout node {} is listed twice", child.index));
        // A child already under this same parent passes, which lets set_children keep or reorder
        // existing children.
        if (c->parent != k_no_parent && c->parent != parent.index)
            return mavo::err(fmt::format("layout node {} already has a parent", child.index));
        // A child may not be the parent itself or one of its ancestors.
        for (std::uint32_t up = parent.index; up != k_no_parent && up < nodes_.size(); up = nodes_[up].parent) {
            // With A the parent of B, set_children(B, {A}) walks up from B, reaches A and fails.
            if (up == child.index) return mavo::err(fmt::format("layout node {} would contain itself", child.index));
        }
    }
    return mavo::Ok{};
}

// Assumes check_new_children has passed; the list is replaced wholesale, then the parent and its
// ancestors are invalidated.
void LayoutTree::attach_children(std::uint32_t parent, std::span<const NodeId> children) {
    Node& p = nodes_[parent];
    p.children.assign(children.begin(), children.end());
    for (NodeId child : children) nodes_[child.index].parent = parent;
    invalidate(parent);
}

// Does not invalidate; its caller attaches the new list right after, and that invalidates the
// parent.
void LayoutTree::detach_children(std::uint32_t parent) {
    for (NodeId child : nodes_[parent].children) nodes_[child.index].parent = k_no_parent;
    nodes_[parent].children.clear();
}

// Only the former parent and its ancestors are invalidated, because their content changed; the
// detached node keeps its own caches.
void LayoutTree::detach_from_parent(std::uint32_t index) {
    const std::uint32_t parent = nodes_[index].parent;
    if (parent == k_no_parent) return;
    auto& siblings = nodes_[parent].children;
    std::erase_if(siblings, [index](NodeId id) { return id.index == index; });
    nodes_[index].parent = k_no_parent;
    invalidate(parent);
}

// Every ancestor's answers depended on this node, so all of them are dropped; the walk does
// not stop at an already dirty ancestor because a solve may leave skipped (display none)
// subtrees dirty under a clean parent.
void LayoutTree::invalidate(std::uint32_t index) {
    for (std::uint32_t i = index; i != k_no_parent; i = nodes_[i].parent) {
        nodes_[i].cache.clear();
        nodes_[i].dirty = true;
    }
}

// An explicit stack instead of recursion keeps deep trees off the call stack. Children are queued
// before the slot is reset, since the reset empties the list. The parent's child list is not
// touched here.
void LayoutTree::free_subtree(std::uint32_t index) {
    std::vector<std::uint32_t> pending{index};
    while (!pending.empty()) {
        const std::uint32_t i = pending.back();
        pending.pop_back();
        Node& n = nodes_[i];
        for (NodeId child : n.children) pending.push_back(child.index);
        const std::uint32_t generation = n.generation + 1;
        n = Node{};
        n.generation = generation;
        free_.push_back(i);
    }
}

// Detaching must come first: it reads the node's parent link, which free_subtree wipes.
mavo::Status LayoutTree::remove(NodeId node) {
    if (!find(node)) return mavo::err(unknown_node(node));
    detach_from_parent(node.index);
    free_subtree(node.index);
    return mavo::Ok{};
}

void LayoutTree::clear() {
    // Generations survive so that ids handed out before stay unknown.
    free_.clear();
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
        Node& n = nodes_[i];
        // A live slot is bumped now; a free slot was already bumped when it was freed, so raising
        // it again would skip a value to no effect. Slot 7 alive at generation 4 goes to 5.
        const std::uint32_t generation = n.alive ? n.generation + 1 : n.generation;
        n = Node{};
        n.generation = generation;
        free_.push_back(i);
    }
}

mavo::Result<Style> LayoutTree::style(NodeId node) const {
    const Node* n = find(node);
    if (!n) return mavo::err(unknown_node(node));
    return n->style;
}

mavo::Status LayoutTree::set_style(NodeId node, Style style) {
    Node* n = find(node);
    if (!n) return mavo::err(unknown_node(node));
    // An equal style keeps every cache along the path valid.
    if (n->style == style) return mavo::Ok{};
    n->traits = BoxTraits::of(style);
    n->style = std::move(style);
    invalidate(node.index);
    return mavo::Ok{};
}

mavo::Status LayoutTree::set_children(NodeId node, std::span<const NodeId> children) {
    if (!find(node)) return mavo::err(unknown_node(node));
    // Validation runs before anything is detached, so a failed call leaves the old children in
    // place. Old children missing from the new list end up parentless.
    if (auto ok = check_new_children(node, children); !ok) return ok;
    detach_children(node.index);
    attach_children(node.index, children);
    return mavo::Ok{};
}

mavo::Status LayoutTree::add_child(NodeId node, NodeId child) {
    Node* n = find(node);
    if (!n) return mavo::err(unknown_node(node));
    const NodeId one[] = {child};
    if (auto ok = check_new_children(node, one); !ok) return ok;
    // check_new_children accepts a child already under this node, so that case is caught here to
    // keep it from being listed twice. The check also guarantees child.index is a live slot.
    if (nodes_[child.index].parent == node.index)
        return mavo::err(fmt::format("layout node {} is listed twice", child.index));
    n->children.push_back(child);
    nodes_[child.index].parent = node.index;
    invalidate(node.index);
    return mavo::Ok{};
}

mavo::Result<std::span<const NodeId>> LayoutTree::children(NodeId node) const {
    const Node* n = find(node);
    if (!n) return mavo::err(unknown_node(node));
    // The span views the node's vector directly and dangles once the children change.
    return std::span<const NodeId>(n->children);
}

std::optional<NodeId> LayoutTree::parent(NodeId node) const {
    const Node* n = find(node);
    if (!n || n->parent == k_no_parent) return std::nullopt;
    // A parent link always points at a live slot, so its current generation makes a valid id.
    return NodeId{n->parent, nodes_[n->parent].generation};
}

mavo::Status LayoutTree::set_measure(NodeId node, MeasureFunction measure) {
    Node* n = find(node);
    if (!n) return mavo::err(unknown_node(node));
    n->measure = std::move(measure);
    invalidate(node.index);
    return mavo::Ok{};
}

mavo::Status LayoutTree::mark_dirty(NodeId node) {
    if (!find(node)) return mavo::err(unknown_node(node));
    invalidate(node.index);
    return mavo::Ok{};
}

bool LayoutTree::dirty(NodeId node) const {
    const Node* n = find(node);
    // Unknown and stale ids report clean rather than failing.
    return n && n->dirty;
}

mavo::Status LayoutTree::compute_layout(NodeId root, Size<AvailableSpace> available) {
    Node* n = find(root);
    if (!n) return mavo::err(unknown_node(root));
    try {
        Solver solver(*this);
        // A hidden root gets zero layouts for its whole subtree and the call still succeeds.
        if (n->style.display == Display::None) {
            solver.hide(root.index);
            return mavo::Ok{};
        }
        LayoutInput input;
        // Only definite room becomes a percentage basis; min- or max-content room leaves that axis
        // without one.
        input.parent_size = {available.width.as_optional(), available.height.as_optional()};
        input.available = available;
        const BoxSizes box = resolve_box(n->style, input);
        input.known = box.clamped();
        // An auto width fills definite room within min and max; the height stays unknown so it
        // fits the content.
        if (!input.known.width && available.width.is_definite())
            input.known.width = clamp_size(available.width.value, box.min.width, box.max.width);
        const LayoutOutput out = solver.compute(root.index, input);
        solver.set_layout(root.index, Layout{Point{}, out.size, out.content_size});
    } catch (const std::exception& e) {
        return mavo::err(fmt::format("layout failed: {}", e.what()));
    } catch (...) {
        return mavo::err("layout failed: a measure function threw");
    }
    return mavo::Ok{};
}

mavo::Result<Layout> LayoutTree::layout(NodeId node) const {
    const Node* n = find(node);
    if (!n) return mavo::err(unknown_node(node));
    return n->layout;
}

// ---- Solver ------------------------------------------------------------------------------

BoxTraits BoxTraits::of(const Style& style) {
    // Each flag is folded over size, min_size and max_size: a percentage in any of them sets
    // percent for its axis, and a non-auto value in any of them clears all_auto or auto_height,
    // which this loop can only clear, never set.
    BoxTraits traits;
    for (const Size<Dimension>* box : {&style.size, &style.min_size, &style.max_size}) {
        traits.percent.width = traits.percent.width || box->width.unit == Dimension::Unit::Percent;
        traits.percent.height = traits.percent.height || box->height.unit == Dimension::Unit::Percent;
        traits.all_auto = traits.all_auto && box->width.is_auto() && box->height.is_auto();
        traits.auto_height = traits.auto_height && box->height.is_auto();
    }
    return traits;
}

// Parts of a request that cannot change a node's answer are dropped, so that requests which
// differ only in them share one cached answer: the percentage basis along an axis where the
// box has no percentage of its own (its children resolve theirs against the box itself), the
// sizing mode of a box with no size, min or max, and, for a leaf, whether its height may serve
// children. Nor does the room for a height the box does not fix: a height is what the content
// needs at its width, whatever room there is below (MeasureFunction says so for leaves).
LayoutInput Solver::relevant_part(std::uint32_t node, const LayoutInput& input) const {
    const LayoutTree::Node& n = tree_.nodes_[node];
    LayoutInput relevant = input;
    if (!n.traits.percent.width) relevant.parent_size.width.reset();
    if (!n.traits.percent.height) relevant.parent_size.height.reset();
    if (n.traits.all_auto) relevant.sizing_mode = SizingMode::InherentSize;
    // A leaf has no children that could read its height as their basis, so that flag cannot change
    // its answer.
    if (n.children.empty()) relevant.indefinite = {};
    // A leaf with auto height asked at available height 300 and then 500 sees max-content both
    // times, so the second ask hits the cache.
    if (n.traits.auto_height && !relevant.known.height) relevant.available.height = AvailableSpace::max_content();
    return relevant;
}

LayoutOutput Solver::compute(std::uint32_t node, const LayoutInput& asked) {
    LayoutTree::Node& n = tree_.nodes_[node];
    const LayoutInput input = relevant_part(node, asked);
    // A hit returns the stored answer without running dispatch, so nodes below are neither solved
    // nor measured.
    if (auto hit = n.cache.get(input)) return *hit;
    const LayoutOutput out = dispatch(node, input);
    // dispatch may have touched other nodes, never the node vector's size, so n stays valid.
    n.cache.store(input, out);
    n.dirty = false;
    return out;
}

LayoutOutput Solver::dispatch(std::uint32_t node, const LayoutInput& input) {
    const LayoutTree::Node& n = tree_.nodes_[node];
    // A hidden node answers zero size without visiting its children.
    if (n.style.display == Display::None) return {};
    // Any childless node is sized as a leaf, whatever its display; flex is the fallback for the
    // rest.
    if (n.children.empty()) return compute_leaf(*this, node, input);
    switch (n.style.display) {
        case Display::Block:
            return compute_block(*this, node, input);
        case Display::Grid:
            return compute_grid(*this, node, input);
        case Display::Flex:
        case Display::None:
            break;
    }
    return compute_flexbox(*this, node, input);
}

Size<float> Solver::size_of(std::uint32_t node, OptSize known, OptSize parent_size, Size<AvailableSpace> available,
                            SizingMode mode, Size<bool> indefinite, bool width_only) {
    // When both axes are known and the sizing is inherent, the known sizes are the answer: known
    // 100 by 50 returns {100, 50} with no compute and no cache entry.
    if (known.width && known.height && mode == SizingMode::InherentSize) return {*known.width, *known.height};
    LayoutInput input{RunMode::ComputeSize, mode, known, parent_size, available, indefinite, width_only};
    return compute(node, input).size;
}

void Solver::place(std::uint32_t node, Point location, Size<float> size, OptSize parent_size, Size<bool> indefinite) {
    // The final pass fixes both axes to the size already chosen and offers exactly that room, then
    // records the answer at the given location.
    LayoutInput input{RunMode::PerformLayout,
                      SizingMode::InherentSize,
                      OptSize{size.width, size.height},
                      parent_size,
                      {AvailableSpace::definite(size.width), AvailableSpace::definite(size.height)},
                      indefinite};
    const LayoutOutput out = compute(node, input);
    set_layout(node, Layout{location, out.size, out.content_size});
}

// Writes zero layouts and clears dirty across the subtree but leaves caches alone; recursion depth
// follows subtree depth.
void Solver::hide(std::uint32_t node) {
    set_layout(node, Layout{});
    tree_.nodes_[node].dirty = false;
    for (NodeId child : tree_.nodes_[node].children) hide(child.index);
}

std::pmr::vector<std::uint32_t> Solver::in_flow_children(std::uint32_t node, std::pmr::memory_resource* memory) {
    std::pmr::vector<std::uint32_t> flow(memory);
    // Hidden children are given zero layouts here as a side effect; absolutely positioned ones are
    // left out of the list but are not laid out here.
    for (NodeId id : children(node)) {
        const Style& s = style(id.index);
        if (s.display == Display::None)
            hide(id.index);
        else if (s.position != Position::Absolute)
            flow.push_back(id.index);
    }
    return flow;
}

void Solver::set_layout(std::uint32_t node, const Layout& layout) { tree_.nodes_[node].layout = layout; }

// ---- cache -------------------------------------------------------------------------------

bool LayoutCache::matches(const Entry& entry, const LayoutInput& input) {
    const LayoutInput& e = entry.input;
    // Run mode, sizing mode, percentage basis and indefinite flags must match exactly; only known
    // sizes and room get the per-axis leniency below.
    if (e.run_mode != input.run_mode || e.sizing_mode != input.sizing_mode || !(e.parent_size == input.parent_size) ||
        !(e.indefinite == input.indefinite))
        return false;
    // An answer that left the height out serves only a request for the width alone.
    if (e.width_only && !input.width_only) return false;
    // The room along an axis whose size is already fixed does not change the answer.
    auto axis = [](std::optional<float> known, std::optional<float> cached_known, AvailableSpace available,
                   AvailableSpace cached_available) {
        // Cached known width 200 with room 500 serves known width 200 with room 300; with no known
        // width the rooms must be equal.
        return known == cached_known && (known.has_value() || available == cached_available);
    };
    return axis(input.known.width, e.known.width, input.available.width, e.available.width) &&
           axis(input.known.height, e.known.height, input.available.height, e.available.height);
}

std::optional<LayoutOutput> LayoutCache::get(const LayoutInput& input) const {
    // The single final-layout entry is separate from the size entries, so sizing passes never
    // evict it.
    if (input.run_mode == RunMode::PerformLayout) {
        if (final_ && matches(*final_, input)) return final_->output;
        return std::nullopt;
    }
    // Size entries are scanned in slot order and the first match wins.
    for (std::size_t i = 0; i < size_count_; ++i) {
        if (matches(sizes_[i], input)) return sizes_[i].output;
    }
    return std::nullopt;
}

void LayoutCache::store(const LayoutInput& input, const LayoutOutput& output) {
    if (input.run_mode == RunMode::PerformLayout) {
        final_ = Entry{input, output};
        return;
    }
    // The size entries form a ring: with N slots, the N+1th store overwrites slot 0. No duplicate
    // check is made, and size_count_ stops at N.
    sizes_[next_size_] = Entry{input, output};
    next_size_ = static_cast<std::uint8_t>((next_size_ + 1) % k_size_entries);
    size_count_ = static_cast<std::uint8_t>(std::min<std::size_t>(size_count_ + 1, k_size_entries));
}

void LayoutCache::clear() {
    // Entries are not destroyed; zeroing the count makes get ignore them.
    size_count_ = 0;
    next_size_ = 0;
    final_.reset();
}

// ---- box-model helpers -------------------------------------------------------------------

BoxSizes resolve_box(const Style& style, const LayoutInput& input) {
    // In content-size mode a default BoxSizes comes back, so the style's size, min and max play no
    // part.
    if (input.sizing_mode == SizingMode::ContentSize) return {};
    return {resolve(style.size, input.parent_size), resolve(style.min_size, input.parent_size),
            resolve(style.max_size, input.parent_size)};
}

OptSize fixed_size(const BoxSizes& box, const LayoutInput& input) {
    const OptSize styled = box.clamped();
    // Per axis, a size already known from the request wins over the style's clamped size.
    return {input.known.width ? input.known.width : styled.width,
            input.known.height ? input.known.height : styled.height};
}

OptSize percent_basis(const BoxSizes& box, const LayoutInput& input, const Edges<float>& padding) {
    auto axis = [](std::optional<float> known, bool indefinite, std::optional<float> styled,
                   float pad) -> std::optional<float> {
        // A known size marked indefinite is ignored for percentages and the styled size is used
        // instead; padding is then taken off and floored at zero, so an outer 300 with 40 of
        // padding gives 260, and an outer 30 gives 0.
        std::optional<float> outer = known && !indefinite ? known : styled;
        if (!outer) return std::nullopt;
        return std::max(0.f, *outer - pad);
    };
    const OptSize styled = box.clamped();
    return {axis(input.known.width, input.indefinite.width, styled.width, horizontal(padding)),
            axis(input.known.height, input.indefinite.height, styled.height, vertical(padding))};
}

AvailableSpace content_room(std::optional<float> fixed, AvailableSpace available, std::optional<float> min,
                            std::optional<float> max, float padding) {
    // The checks run in order: a fixed size wins, then definite room clamped to min and max, then
    // max-content capped by max; min-content room, and max-content room with no max, pass through
    // unchanged. Fixed 200 with padding 30 gives definite 170.
    if (fixed) return AvailableSpace::definite(std::max(0.f, *fixed - padding));
    if (available.is_definite())
        return AvailableSpace::definite(std::max(0.f, clamp_size(available.value, min, max) - padding));
    if (available.kind == AvailableSpace::Kind::MaxContent && max)
        return AvailableSpace::definite(std::max(0.f, *max - padding));
    return available;
}

void ContentExtent::add(Point location, Size<float> size, Size<float> child_content, Size<Overflow> overflow) {
    // A scroll container clips its own content, so only its box counts.
    const float w = overflow.width == Overflow::Visible ? std::max(size.width, child_content.width) : size.width;
    const float h = overflow.height == Overflow::Visible ? std::max(size.height, child_content.height) : size.height;
    // A child with no area adds no reach. A child at x 10, width 50, visible content 80 counts 80
    // wide and pushes reach to 90.
    if (w <= 0 || h <= 0) return;
    reach_.width = std::max(reach_.width, location.x + w);
    reach_.height = std::max(reach_.height, location.y + h);
}

Size<float> ContentExtent::finish(const Edges<float>& padding) const {
    // Only the end padding is added to the farthest reach, so reach 90 with right padding 10 gives
    // width 100.
    return {reach_.width + padding.right, reach_.height + padding.bottom};
}

}  // namespace mavo_ui::layout
