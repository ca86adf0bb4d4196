// The node tree itself: ownership rules, stale ids and the answer cache.

#include <map>
#include <stdexcept>
#include <vector>

#include "layout_fixture.h"
#include "platform/ui/layout/solver.h"

namespace mavo_ui::layout::testing {
namespace {

class LayoutTreeNodes : public TreeFixture {};

TEST_F(LayoutTreeNodes, RefusesChildrenThatWouldBreakTheTree) {
    NodeId a = leaf(Style{});
    NodeId b = leaf(Style{});
    NodeId owned = leaf(Style{});
    NodeId parent = node(Style{}, {owned});
    NodeId grandparent = node(Style{}, {parent});
    // Created and then removed so that its id no longer names any node.
    NodeId gone = leaf(Style{});
    ASSERT_TRUE(tree.remove(gone));

    struct Case {
        const char* name;
        NodeId target;
        std::vector<NodeId> children;
    };
    // Each case would put a node under two parents, list it twice, or place it inside its own
    // subtree; set_children must refuse every one.
    const Case cases[] = {
        {"unknown child", a, {gone}},
        {"child listed twice", a, {b, b}},
        {"child of another parent", a, {owned}},
        {"node inside itself", a, {a}},
        {"ancestor as child", parent, {grandparent}},
    };
    for (const Case& c : cases) EXPECT_FALSE(tree.set_children(c.target, c.children)) << c.name;
    // new_with_children and add_child must apply the same checks.
    EXPECT_FALSE(tree.new_with_children(Style{}, std::vector<NodeId>{gone}));
    EXPECT_FALSE(tree.new_with_children(Style{}, std::vector<NodeId>{b, b}));
    EXPECT_FALSE(tree.new_with_children(Style{}, std::vector<NodeId>{owned}));
    EXPECT_FALSE(tree.add_child(parent, owned)) << "added twice";
    // Nothing was changed by the refusals.
    EXPECT_EQ(tree.children(parent)->size(), 1u);
    // owned still belongs only to parent after every attempt to move it.
    EXPECT_EQ(tree.parent(owned), parent);
    EXPECT_FALSE(tree.parent(a));
}

TEST_F(LayoutTreeNodes, RemovedIdStaysUnknownWhenItsSlotIsReused) {
    NodeId child = leaf(Style{});
    NodeId parent = node(Style{}, {child});
    NodeId root = node(Style{}, {parent, leaf(Style{})});
    const std::size_t before = tree.node_count();

    // Removing parent also removes its subtree, so parent and child both go, and root keeps only
    // its other leaf.
    ASSERT_TRUE(tree.remove(parent));
    EXPECT_EQ(tree.node_count(), before - 2);
    EXPECT_EQ(tree.children(root)->size(), 1u);
    EXPECT_FALSE(tree.contains(child));

    NodeId reused = leaf(Style{});
    // The new leaf takes one of the freed slots, yet the old ids stay unknown to every call, so a
    // matching index alone does not revive a stale id.
    EXPECT_TRUE(reused.index == parent.index || reused.index == child.index);
    EXPECT_FALSE(tree.contains(parent));
    EXPECT_FALSE(tree.layout(parent));
    EXPECT_FALSE(tree.set_style(child, Style{}));
    EXPECT_FALSE(tree.compute_layout(parent, {}));
    EXPECT_TRUE(tree.contains(reused));

    // A child created before its parent is freed once by clear, not twice.
    NodeId early_child = leaf(Style{});
    NodeId late_parent = node(Style{}, {early_child});
    tree.clear();
    EXPECT_EQ(tree.node_count(), 0u);
    EXPECT_FALSE(tree.contains(root));
    EXPECT_FALSE(tree.contains(late_parent));
    // After clear the tree accepts new nodes, each in its own slot, and counts from zero.
    NodeId x = leaf(Style{});
    NodeId y = leaf(Style{});
    EXPECT_NE(x.index, y.index);
    EXPECT_EQ(tree.node_count(), 2u);
}

TEST_F(LayoutTreeNodes, ThrowingMeasureIsReportedAsAnError) {
    NodeId bad = leaf(Style{});
    // The measure throws on its first call; compute_layout must turn that into an error value
    // carrying the exception's message instead of letting it escape.
    ASSERT_TRUE(tree.set_measure(bad, [](Size<std::optional<float>>, Size<AvailableSpace>) -> Size<float> {
        throw std::runtime_error("font missing");
    }));
    NodeId root = node(Style{}, {bad});
    auto result = tree.compute_layout(root, {AvailableSpace::definite(100), AvailableSpace::definite(100)});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("font missing"), std::string::npos);
}

TEST_F(LayoutTreeNodes, SetChildrenReleasesThePreviousChildren) {
    NodeId old_child = leaf(Style{});
    NodeId parent = node(Style{}, {old_child});
    NodeId new_child = leaf(Style{});
    // Replacing the children detaches the old child, so it has no parent and can be adopted again.
    ASSERT_TRUE(tree.set_children(parent, std::vector<NodeId>{new_child}));
    EXPECT_FALSE(tree.parent(old_child));
    EXPECT_EQ(tree.parent(new_child), parent);
    // The released child can join another parent.
    EXPECT_TRUE(tree.new_with_children(Style{}, std::vector<NodeId>{old_child}));
}

// A page like the toolkit's: a column with a heading and a grid of cards, each card a
// thumbnail and two paragraphs whose measure calls are counted.
struct Page {
    NodeId root;
    std::vector<NodeId> paragraphs;
    // std::map keeps its nodes in place as keys are added, so the counter pointers handed to each
    // FakeText stay valid.
    std::map<std::uint32_t, int> calls;  // per paragraph index
};

// Card i holds a 169 px thumbnail at the card's full width and paragraphs 2i and 2i + 1, so
// paragraph indexes follow creation order. Measures are set only after every card is built.
void build_page(LayoutTree& tree, Page& page, int cards) {
    std::vector<NodeId> card_nodes;
    page.calls.clear();
    for (int i = 0; i < cards; ++i) {
        Style thumb;
        thumb.size = {pct(1.0f), px(169)};
        std::vector<NodeId> parts{tree.new_leaf(thumb)};
        for (int k = 0; k < 2; ++k) {
            NodeId p = tree.new_leaf(Style{});
            page.paragraphs.push_back(p);
            parts.push_back(p);
        }
        Style card;
        card.flex_direction = FlexDirection::Column;
        card.gap.height = 8;
        card_nodes.push_back(*tree.new_with_children(card, parts));
    }
    // Paragraph i gets 3 + i % 4 words of 40 px, so word counts of 3 to 6 repeat every four
    // paragraphs.
    for (std::size_t i = 0; i < page.paragraphs.size(); ++i) {
        int* counter = &page.calls[std::uint32_t(i)];
        ASSERT_TRUE(
            tree.set_measure(page.paragraphs[i],
                             FakeText{.words = int(3 + i % 4), .word_width = 40, .line_height = 18, .calls = counter}));
    }
    // In the 1000 px window the grid gets 1000 - 48 = 952 px; (952 + 16) / 256 = 3.78 gives three
    // columns of 306.667. At 600 px, 552 px gives two columns of 268. Start alignment keeps each
    // card at its own height.
    Style grid;
    grid.display = Display::Grid;
    grid.size.width = pct(1.0f);
    grid.grid_columns = AutoFillColumns{240};
    grid.gap = {16, 16};
    grid.align_items = AlignItems::Start;
    NodeId grid_node = *tree.new_with_children(grid, card_nodes);
    Style heading;
    heading.size.height = px(40);
    Style col;
    col.flex_direction = FlexDirection::Column;
    col.padding = Edges<float>::all(24);
    col.gap.height = 18;
    page.root = *tree.new_with_children(col, std::vector<NodeId>{tree.new_leaf(heading), grid_node});
}

int total(const Page& page) {
    int sum = 0;
    for (const auto& [_, n] : page.calls) sum += n;
    return sum;
}

// Collects layouts parent first, then each child's subtree in order, so two trees built the same
// way line up index by index.
std::vector<Layout> all_layouts(const LayoutTree& tree, NodeId node) {
    std::vector<Layout> out{*tree.layout(node)};
    const std::span<const NodeId> children = *tree.children(node);
    for (NodeId child : children) {
        auto sub = all_layouts(tree, child);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

// Compares with exact equality rather than a tolerance, so a cached answer must match a fresh one
// exactly.
void expect_same(const std::vector<Layout>& a, const std::vector<Layout>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].location, b[i].location) << "node " << i;
        EXPECT_EQ(a[i].size, b[i].size) << "node " << i;
        EXPECT_EQ(a[i].content_size, b[i].content_size) << "node " << i;
    }
}

const Size<AvailableSpace> k_window{AvailableSpace::definite(1000), AvailableSpace::definite(800)};

// The second solve, with the same room, must answer entirely from the cache: no measure calls and
// identical layouts. The first solve must leave the root clean.
TEST(LayoutCache, UnchangedTreeIsNotMeasuredAgain) {
    LayoutTree tree;
    Page page;
    build_page(tree, page, 6);
    ASSERT_TRUE(tree.compute_layout(page.root, k_window));
    const int first = total(page);
    EXPECT_GT(first, 0);
    EXPECT_FALSE(tree.dirty(page.root));
    const auto before = all_layouts(tree, page.root);

    ASSERT_TRUE(tree.compute_layout(page.root, k_window));
    EXPECT_EQ(total(page), first);
    expect_same(all_layouts(tree, page.root), before);
}

TEST(LayoutCache, DirtyLeafAloneIsMeasuredAgain) {
    LayoutTree tree;
    Page page;
    build_page(tree, page, 6);
    ASSERT_TRUE(tree.compute_layout(page.root, k_window));
    const auto counts = page.calls;

    // Paragraph 3 is card 1's second paragraph and paragraph 4 is card 2's first. Marking 3
    // dirties its ancestors up to the root but no other branch, and only paragraph 3 is measured
    // again, not even its sibling 2.
    ASSERT_TRUE(tree.mark_dirty(page.paragraphs[3]));
    EXPECT_TRUE(tree.dirty(page.root));
    EXPECT_FALSE(tree.dirty(page.paragraphs[4]));
    ASSERT_TRUE(tree.compute_layout(page.root, k_window));
    for (const auto& [index, n] : page.calls) {
        if (index == 3)
            EXPECT_GT(n, counts.at(index));
        else
            EXPECT_EQ(n, counts.at(index)) << "paragraph " << index;
    }
}

TEST(LayoutCache, ResolvingAtAnotherSizeMatchesAFreshTree) {
    LayoutTree tree;
    Page page;
    build_page(tree, page, 7);
    ASSERT_TRUE(tree.compute_layout(page.root, k_window));
    const Size<AvailableSpace> narrow{AvailableSpace::definite(600), AvailableSpace::definite(800)};
    ASSERT_TRUE(tree.compute_layout(page.root, narrow));
    // set_style replaces the whole style; the new style adds a 70 px minimum height to a default
    // one.
    ASSERT_TRUE(tree.set_style(page.paragraphs[0], [] {
        Style s;
        s.min_size.height = px(70);
        return s;
    }()));
    ASSERT_TRUE(tree.compute_layout(page.root, narrow));

    // The reference tree is solved only once, at the narrow size with the taller paragraph. Any
    // answer cached at 1000 px, or before the style change, that leaks into the first tree shows
    // up as a difference.
    LayoutTree fresh;
    Page fresh_page;
    build_page(fresh, fresh_page, 7);
    Style tall;
    tall.min_size.height = px(70);
    ASSERT_TRUE(fresh.set_style(fresh_page.paragraphs[0], tall));
    ASSERT_TRUE(fresh.compute_layout(fresh_page.root, narrow));
    expect_same(all_layouts(tree, page.root), all_layouts(fresh, fresh_page.root));
    // Paragraph 0 has three 40 px words, one 18 px line in a 268 px column, so its height is the
    // 70 px minimum.
    EXPECT_EQ(tree.layout(page.paragraphs[0])->size.height, 70);
}

// A leaf's height is what its content needs at its width: unless its style fixes or limits its
// height, it is offered no room for it but max-content, whatever room the boxes around it have.
// Its answers then serve every request that differs only in that room.
TEST(LayoutCache, ALeafIsOfferedNoRoomForAHeightItDoesNotFix) {
    LayoutTree tree;
    Page page;
    build_page(tree, page, 4);
    std::vector<AvailableSpace> offered;
    for (NodeId paragraph : page.paragraphs) {
        ASSERT_TRUE(
            tree.set_measure(paragraph, [&offered](Size<std::optional<float>> known, Size<AvailableSpace> available) {
                if (!known.height) offered.push_back(available.height);
                return FakeText{}(known, available);
            }));
    }
    ASSERT_TRUE(tree.compute_layout(page.root, k_window));
    ASSERT_FALSE(offered.empty());
    // Every recorded room must be max-content, even though the window and grid offer definite
    // room.
    for (AvailableSpace room : offered) EXPECT_EQ(room.kind, AvailableSpace::Kind::MaxContent);
}

// An answer for the width alone carries no height: it serves another such request, never one
// that lays the box out, while a whole answer serves both.
TEST(LayoutCache, AnAnswerForTheWidthAloneServesNoRequestForTheHeight) {
    // Both requests size the box at min-content width and max-content height; they differ only in
    // width_only.
    LayoutInput width_alone;
    width_alone.run_mode = RunMode::ComputeSize;
    width_alone.available = {AvailableSpace::min_content(), AvailableSpace::max_content()};
    width_alone.width_only = true;
    LayoutInput whole = width_alone;
    whole.width_only = false;

    LayoutCache cache;
    // A width-only answer with zero height must not answer the whole request, though it still
    // answers a request of its own kind.
    cache.store(width_alone, {{120, 0}, {}});
    EXPECT_FALSE(cache.get(whole).has_value());
    ASSERT_TRUE(cache.get(width_alone).has_value());

    cache.clear();
    // After clear, a whole answer for the same input must answer the width-only request with its
    // 120 px width.
    cache.store(whole, {{120, 40}, {}});
    const auto answer = cache.get(width_alone);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->size.width, 120);
}

// Requests are shared only where a box cannot tell them apart: a box sized by a share of its
// parent, or stretched to its parent's height, keeps following the window from solve to solve.
TEST(LayoutCache, ABoxSizedByItsParentFollowsItFromSolveToSolve) {
    struct Case {
        const char* name;
        Style box;
        Size<float> size;  // at the second window size, 250 by 120
    };
    // Takes a plain function pointer, which the captureless lambdas below convert to.
    const auto column_with = [](void (*set)(Style&)) {
        Style s = column();
        set(s);
        return s;
    };
    // Each box is a column holding nine 40 px words inside a page of 100% by 100%. At 250 by 120
    // the percentages resolve against the page: 0.5 × 120 = 60, 0.1 × 120 = 12, 0.3 × 250 = 75 and
    // 0.2 × 250 = 50, while the other cases take the full 250 by 120. Every case gives a different
    // box at 400 by 300, so an answer kept from the first solve would be caught.
    const Case cases[] = {
        {"percent height", column_with([](Style& s) { s.size.height = pct(0.5f); }), {250, 60}},
        {"percent min height", column_with([](Style& s) { s.min_size.height = pct(0.8f); }), {250, 120}},
        {"percent max height", column_with([](Style& s) { s.max_size.height = pct(0.1f); }), {250, 12}},
        {"percent width", column_with([](Style& s) { s.size.width = pct(0.3f); }), {75, 120}},
        {"percent max width", column_with([](Style& s) { s.max_size.width = pct(0.2f); }), {50, 120}},
        {"stretched, no size of its own", column(), {250, 120}},
    };
    const Size<AvailableSpace> wide{AvailableSpace::definite(400), AvailableSpace::definite(300)};
    const Size<AvailableSpace> small{AvailableSpace::definite(250), AvailableSpace::definite(120)};
    for (const Case& c : cases) {
        // Builds the same three-node tree in either LayoutTree, so a tree solved wide then small
        // can be compared with one solved small only.
        const auto build = [&c](LayoutTree& tree) {
            const NodeId text = tree.new_leaf(Style{});
            EXPECT_TRUE(tree.set_measure(text, FakeText{.words = 9, .word_width = 40, .line_height = 18}));
            const NodeId box = *tree.new_with_children(c.box, std::vector<NodeId>{text});
            Style page;
            page.size = {pct(1.0f), pct(1.0f)};
            return *tree.new_with_children(page, std::vector<NodeId>{box});
        };
        LayoutTree tree;
        const NodeId root = build(tree);
        ASSERT_TRUE(tree.compute_layout(root, wide));
        ASSERT_TRUE(tree.compute_layout(root, small));

        LayoutTree fresh;
        const NodeId fresh_root = build(fresh);
        ASSERT_TRUE(fresh.compute_layout(fresh_root, small));
        SCOPED_TRACE(c.name);
        expect_same(all_layouts(tree, root), all_layouts(fresh, fresh_root));
        // Preorder puts the page at index 0, the box at 1 and its text at 2.
        const Layout box = all_layouts(tree, root)[1];
        EXPECT_EQ(box.size.width, c.size.width);
        EXPECT_EQ(box.size.height, c.size.height);
    }
}

}  // namespace
}  // namespace mavo_ui::layout::testing
