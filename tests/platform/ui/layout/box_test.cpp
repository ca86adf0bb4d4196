// Absolute overlays, block stacking and scroll extents.

#include "layout_fixture.h"

namespace mavo_ui::layout::testing {
namespace {

// Fixture for the TEST_F cases; the parameterised overlay table below uses its own fixture.
class BoxLayout : public TreeFixture {};

struct OverlayCase {
    const char* name;
    Edges<Dimension> inset;
    Size<Dimension> size;
    Box want;
};

void PrintTo(const OverlayCase& c, std::ostream* os) { *os << c.name; }

class AbsoluteOverlay : public TreeFixture, public ::testing::WithParamInterface<OverlayCase> {};

// The container is 400 x 300 with 20 px padding, and the overlay's insets are measured from the
// padding box's edges. With insets of 10 the overlay is 400 − 20 by 300 − 20 at (10, 10). Anchored
// bottom right at 50 x 40, it sits at (400 − 50, 300 − 40). Insets of 25% are taken from the 400 x
// 300 box, giving 100 and 75.
TEST_P(AbsoluteOverlay, IsPlacedInThePaddingBoxOutOfFlow) {
    const OverlayCase& c = GetParam();
    Style container = sized(400, 300);
    container.padding = Edges<float>::all(20);
    NodeId in_flow = leaf(sized(100, 100));
    Style overlay;
    overlay.position = Position::Absolute;
    overlay.inset = c.inset;
    overlay.size = c.size;
    NodeId over = leaf(overlay);
    NodeId after = leaf(sized(50, 50));
    NodeId root = node(container, {in_flow, over, after});
    solve(root, 1000, 1000);
    expect_box(at(over), c.want, c.name);
    // The overlay takes no room from its siblings.
    EXPECT_EQ(at(in_flow).location.x, 20) << c.name;
    // 20 px padding plus the in-flow item's 100 px puts the next item at 120.
    EXPECT_EQ(at(after).location.x, 120) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbsoluteOverlay,
    ::testing::Values(OverlayCase{"insets 0 cover the parent", Edges<Dimension>::all(px(0)), {}, {0, 0, 400, 300}},
                      OverlayCase{"insets 10", Edges<Dimension>::all(px(10)), {}, {10, 10, 380, 280}},
                      OverlayCase{"sized, anchored bottom right",
                                  {Dimension{}, px(0), Dimension{}, px(0)},
                                  {px(50), px(40)},
                                  {350, 260, 50, 40}},
                      OverlayCase{"percent insets", Edges<Dimension>::all(pct(0.25f)), {}, {100, 75, 200, 150}}),
    case_name<OverlayCase>);

TEST_F(BoxLayout, OverlayCoversAParentSizedByItsContent) {
    Style overlay;
    overlay.position = Position::Absolute;
    overlay.inset = Edges<Dimension>::all(px(0));
    NodeId over = leaf(overlay);
    Style col = column();
    col.align_items = AlignItems::Start;
    NodeId parent = node(col, {leaf(sized(120, 40)), leaf(sized(80, 60)), over});
    NodeId root = node(row(), {parent});
    solve(root, 1000, 1000);
    // The start-aligned column stacks 40 + 60, so the overlay is 100 tall and as wide as the
    // parent.
    expect_box(at(over), {0, 0, at(parent).size.width, 100}, "overlay");
}

// Padding 10 leaves 280 for content. a fills it at 40 tall; b is 50% of 280 = 140 wide at y 10 +
// 40; the paragraph sits at y 70. The root is 10 + 40 + 20 + 40 + 10 = 120, so the 99 px gap is
// never added.
TEST_F(BoxLayout, BlockStacksChildrenAtFullWidthAndIgnoresGap) {
    Style block;
    block.display = Display::Block;
    block.size.width = px(300);
    block.padding = Edges<float>::all(10);
    block.gap = {99, 99};
    Style tall;
    tall.size.height = px(40);
    Style half;
    half.size = {pct(0.5f), px(20)};
    NodeId a = leaf(tall);
    NodeId b = leaf(half);
    NodeId para = text(FakeText{});
    NodeId root = node(block, {a, b, para});
    solve(root, 1000, 1000);
    expect_box(at(a), {10, 10, 280, 40}, "a");
    expect_box(at(b), {10, 50, 140, 20}, "b");
    // 280 px holds four 60 px words: two lines.
    expect_box(at(para), {10, 70, 280, 40}, "paragraph");
    EXPECT_EQ(at(root).size.height, 120);
}

TEST_F(BoxLayout, UnstretchedBlockFitsItsWidestChild) {
    Style block;
    block.display = Display::Block;
    NodeId fitted = node(block, {leaf(sized(100, 10)), leaf(sized(50, 10))});
    Style outer = column();
    outer.align_items = AlignItems::End;
    NodeId root = node(outer, {fitted});
    solve(root, 400, 400);
    // End alignment in a 400 px column puts the 100 px widest child's block at x 300; the two 10
    // px children stack to 20.
    expect_box(at(fitted), {300, 0, 100, 20}, "block");
}

TEST_F(BoxLayout, ScrollContainerKeepsItsSizeAndReportsItsContentReach) {
    // The page column inside the scroller keeps its content height (its automatic minimum)
    // instead of shrinking to the 200 px viewport.
    Style item = sized(280, 150);
    NodeId a = leaf(item);
    NodeId b = leaf(item);
    NodeId c = leaf(item);
    NodeId page = node(column(), {a, b, c});
    Style scroller = column();
    scroller.size = {px(300), px(200)};
    scroller.padding = Edges<float>::all(10);
    scroller.overflow = {Overflow::Hidden, Overflow::Hidden};
    NodeId scroll = node(scroller, {page});
    NodeId root = node(column(), {scroll});
    solve(root, 1000, 1000);

    expect_box(at(scroll), {0, 0, 300, 200}, "scroller");
    expect_box(at(page), {10, 10, 280, 450}, "page");
    EXPECT_EQ(at(c).location.y, 300);
    // Three 150 px items make 450, plus 10 px padding above and below: 470. The width is 280 + 10
    // + 10 = 300.
    EXPECT_EQ(at(scroll).content_size.height, 470);
    EXPECT_EQ(at(scroll).content_size.width, 300);
    // The parent of a scroll container sees only its box, not what it clips.
    EXPECT_EQ(at(root).content_size.height, 200);
}

// The 500 px item cannot shrink inside its 100 px parent; its overflow is visible, so it counts in
// both ancestors' content widths.
TEST_F(BoxLayout, VisibleOverflowReachesTheAncestorsContentSize) {
    Style rigid = sized(500, 30);
    rigid.flex_shrink = 0;
    NodeId wide = leaf(rigid);
    NodeId inner = node(sized(100, 30), {wide});
    NodeId root = node(sized(200, 100), {inner});
    solve(root, 1000, 1000);
    EXPECT_EQ(at(inner).content_size.width, 500);
    EXPECT_EQ(at(root).content_size.width, 500);
}

}  // namespace
}  // namespace mavo_ui::layout::testing
