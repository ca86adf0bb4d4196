/*
 * Checks the flex solver against table cases and single scenarios. Each case builds nodes in the
 * fixture's tree, solves them within the given space and compares each resulting box with the
 * expected one. The expected boxes fit FakeText acting as five 60 px words on 20 px lines, which
 * is how wrapped heights such as 60 or 100 arise. The last scenarios also check that texts are
 * measured only at widths they are placed at, and that hidden subtrees take no room and are left
 * clean.
 */
#include <vector>

#include "layout_fixture.h"

namespace mavo_ui::layout::testing {
namespace {

class FlexLayout : public TreeFixture {};

struct ItemSpec {
    // Unset basis and width mean auto. Every item is 10 px tall, so only the widths differ.
    std::optional<float> basis{};
    std::optional<float> width{};
    float grow = 0;
    float shrink = 1;
    std::optional<float> min{};
    std::optional<float> max{};
    bool text = false;  // a wrapping paragraph: min-content 60, max-content 300
    // Makes the item a scroll container, which has no automatic minimum width.
    bool clip = false;
};

struct FlexCase {
    const char* name;
    float container;
    std::vector<ItemSpec> items;
    std::vector<float> widths;
};

void PrintTo(const FlexCase& c, std::ostream* os) { *os << c.name; }

class FlexibleLengths : public TreeFixture, public ::testing::WithParamInterface<FlexCase> {};

// Items sit in a row with no gap, so each should start where the one before it ends, which is what
// the running x checks.
TEST_P(FlexibleLengths, MatchCssResolution) {
    const FlexCase& c = GetParam();
    std::vector<NodeId> items;
    for (const ItemSpec& spec : c.items) {
        Style s;
        if (spec.basis) s.flex_basis = px(*spec.basis);
        if (spec.width) s.size.width = px(*spec.width);
        s.size.height = px(10);
        s.flex_grow = spec.grow;
        s.flex_shrink = spec.shrink;
        if (spec.min) s.min_size.width = px(*spec.min);
        if (spec.max) s.max_size.width = px(*spec.max);
        if (spec.clip) s.overflow = {Overflow::Hidden, Overflow::Hidden};
        items.push_back(spec.text ? text(FakeText{}, s) : leaf(s));
    }
    // The root is c.container wide, with the default row direction.
    auto root = tree.new_with_children(sized(c.container, 50), items);
    ASSERT_TRUE(root);
    solve(*root, 2000, 2000);
    float x = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Layout l = at(items[i]);
        EXPECT_NEAR(l.size.width, c.widths[i], 0.01) << c.name << " item " << i;
        EXPECT_NEAR(l.location.x, x, 0.01) << c.name << " item " << i;
        x += l.size.width;
    }
}

// The free space is shared in proportion to grow: with 300 − 100 = 200 free and equal grow, the
// items get 200 and 100. A clamped item is frozen and the rest share again: 50 is fixed, then 250
// / 2 = 125. A grow sum of 0.5 hands out only half of 300. Shrinking is weighted by basis times
// shrink: 300 over among 200 and 400 takes 100 and 200. A text's automatic minimum is 60: a 50/50
// split becomes 60/40, and beside a rigid 150 in 200 it stays 60.
INSTANTIATE_TEST_SUITE_P(
    Table, FlexibleLengths,
    ::testing::Values(
        FlexCase{"grow in proportion", 300, {{.basis = 0.f, .grow = 1}, {.basis = 0.f, .grow = 2}}, {100, 200}},
        FlexCase{"grow adds to the basis", 300, {{.basis = 100.f, .grow = 1}, {.basis = 0.f, .grow = 1}}, {200, 100}},
        FlexCase{"max clamp frozen, rest regrown",
                 300,
                 {{.basis = 0.f, .grow = 1, .max = 50.f}, {.basis = 0.f, .grow = 1}, {.basis = 0.f, .grow = 1}},
                 {50, 125, 125}},
        FlexCase{"min clamp frozen, rest share what is left",
                 300,
                 {{.basis = 0.f, .grow = 1, .min = 200.f}, {.basis = 0.f, .grow = 1}, {.basis = 0.f, .grow = 1}},
                 {200, 50, 50}},
        FlexCase{"fractional grow sum hands out part", 300, {{.basis = 0.f, .grow = 0.5f}}, {150}},
        FlexCase{"shrink weighted by basis", 300, {{.width = 200.f}, {.width = 400.f}}, {100, 200}},
        FlexCase{"shrink min clamp frozen", 300, {{.width = 200.f, .min = 150.f}, {.width = 400.f}}, {150, 150}},
        FlexCase{
            "no shrink overflows", 300, {{.width = 200.f, .shrink = 0}, {.width = 400.f, .shrink = 0}}, {200, 400}},
        FlexCase{"content minimum stops the shrink",
                 200,
                 {{.basis = 0.f, .grow = 1, .text = true}, {.basis = 0.f, .grow = 1}},
                 {100, 100}},
        FlexCase{"automatic minimum is the min-content width",
                 100,
                 {{.basis = 0.f, .grow = 1, .text = true}, {.basis = 0.f, .grow = 1}},
                 {60, 40}},
        FlexCase{"scroll container has no automatic minimum",
                 100,
                 {{.basis = 0.f, .grow = 1, .text = true, .clip = true}, {.basis = 0.f, .grow = 1}},
                 {50, 50}},
        FlexCase{"auto basis is the max-content width", 500, {{.text = true}, {.width = 100.f}}, {300, 100}},
        FlexCase{"text shrinks towards its min-content width",
                 200,
                 {{.text = true}, {.width = 150.f, .shrink = 0}},
                 {60, 150}}),
    case_name<FlexCase>);

struct AlignCase {
    const char* name;
    JustifyContent justify;
    AlignItems align;
    float x0, x1, y0, height0;
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class Alignment : public TreeFixture, public ::testing::WithParamInterface<AlignCase> {};

// The container is 300 x 100 with a 10 px gap and the items are 50 wide, so the line is 110. End
// puts a at 300 − 110 = 190 and b at 250; center puts a at 95. Item a has no height, so only
// Stretch makes it 100 tall; otherwise it is 0 tall at y 0, 50 or 100.
TEST_P(Alignment, PlacesItemsOnBothAxes) {
    const AlignCase& c = GetParam();
    Style container = sized(300, 100);
    container.gap = {10, 10};
    container.justify_content = c.justify;
    container.align_items = c.align;
    Style first;
    first.size.width = px(50);  // no height: stretch applies to it
    NodeId a = leaf(first);
    NodeId b = leaf(sized(50, 20));
    NodeId root = node(container, {a, b});
    solve(root, 1000, 1000);
    EXPECT_NEAR(at(a).location.x, c.x0, 0.01) << c.name;
    EXPECT_NEAR(at(b).location.x, c.x1, 0.01) << c.name;
    EXPECT_NEAR(at(a).location.y, c.y0, 0.01) << c.name;
    EXPECT_NEAR(at(a).size.height, c.height0, 0.01) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, Alignment,
                         ::testing::Values(AlignCase{"start", JustifyContent::Start, AlignItems::Start, 0, 60, 0, 0},
                                           AlignCase{"end", JustifyContent::End, AlignItems::End, 190, 250, 100, 0},
                                           AlignCase{"center", JustifyContent::Center, AlignItems::Center, 95, 155, 50,
                                                     0},
                                           AlignCase{"space between, stretch", JustifyContent::SpaceBetween,
                                                     AlignItems::Stretch, 0, 250, 0, 100}),
                         case_name<AlignCase>);

TEST_F(FlexLayout, SpaceBetweenWithOverflowFallsBackToStart) {
    Style container = sized(100, 20);
    container.justify_content = JustifyContent::SpaceBetween;
    Style wide = sized(80, 20);
    wide.flex_shrink = 0;
    NodeId a = leaf(wide);
    NodeId b = leaf(wide);
    NodeId root = node(container, {a, b});
    solve(root, 1000, 1000);
    EXPECT_EQ(at(a).location.x, 0);
    EXPECT_EQ(at(b).location.x, 80);
    // 80 + 80 = 160 does not fit in 100, so space-between starts at 0, and the overflow shows up
    // in the content width.
    EXPECT_EQ(at(root).content_size.width, 160);
}

// A row line holds 100 + 10 + 100 = 210 of 250; a third item would need 320, so c wraps to y 40 +
// 10.
TEST_F(FlexLayout, WrapBreaksLinesAndStretchesThemIntoADefiniteHeight) {
    Style container;
    container.size.width = px(250);
    container.flex_wrap = FlexWrap::Wrap;
    container.gap = {10, 10};
    NodeId a = leaf(sized(100, 30));
    NodeId b = leaf(sized(100, 40));
    NodeId c = leaf(sized(100, 20));

    Style auto_height = container;
    auto_height.align_items = AlignItems::Start;
    NodeId root = node(auto_height, {a, b, c});
    solve(root, 1000, 1000);
    expect_box(at(a), {0, 0, 100, 30}, "a");
    expect_box(at(b), {110, 0, 100, 40}, "b");
    expect_box(at(c), {0, 50, 100, 20}, "c");
    EXPECT_NEAR(at(root).size.height, 70, 0.01);

    // With 100 px of height the 30 px left over widens both lines equally (40+15, 20+15).
    Style fixed = container;
    fixed.size.height = px(100);
    ASSERT_TRUE(tree.set_style(root, fixed));
    solve(root, 1000, 1000);
    // The first line becomes 55 tall, so c starts at 55 + 10 = 65.
    expect_box(at(c), {0, 65, 100, 20}, "c in stretched lines");
    EXPECT_NEAR(at(root).size.height, 100, 0.01);
}

// Padding leaves 980 x 780. The child is 50%, 490 x 390, and the grandchild resolves against the
// child's box: 245 wide and 100% of 390.
TEST_F(FlexLayout, PercentagesChainThroughContentBoxes) {
    Style root_style = sized(1000, 800);
    root_style.padding = Edges<float>::all(10);
    Style child;
    child.size = {pct(0.5f), pct(0.5f)};
    child.flex_direction = FlexDirection::Column;
    Style grandchild;
    grandchild.size = {pct(0.5f), pct(1.0f)};
    NodeId g = leaf(grandchild);
    NodeId c = node(child, {g});
    NodeId root = node(root_style, {c});
    solve(root, 1000, 800);
    expect_box(at(c), {10, 10, 490, 390}, "child");
    expect_box(at(g), {0, 0, 245, 390}, "grandchild");
}

// The parent's height is auto, so 50% resolves as auto; the leaf has no content and ends 0 tall,
// and only the fixed 30 gives the parent its height.
TEST_F(FlexLayout, PercentHeightOfAnAutoHeightParentIsAuto) {
    Style parent = column();
    parent.align_items = AlignItems::Start;
    Style half;
    half.size = {px(40), pct(0.5f)};
    NodeId p_leaf = leaf(half);
    NodeId fixed = leaf(sized(40, 30));
    NodeId parent_node = node(parent, {p_leaf, fixed});
    NodeId root = node(column(), {parent_node});
    solve(root, 500, 500);
    EXPECT_EQ(at(p_leaf).size.height, 0);
    EXPECT_EQ(at(parent_node).size.height, 30);
}

TEST_F(FlexLayout, MeasuredTextWrapsToTheWidthItIsGiven) {
    // A 130 px column stretches the paragraph to 130: two words a line, three lines.
    NodeId para = text(FakeText{});
    Style narrow = column();
    narrow.size.width = px(130);
    NodeId col = node(narrow, {para});
    NodeId root = node(column(), {col});
    solve(root, 1000, 1000);
    expect_box(at(para), {0, 0, 130, 60}, "paragraph");
    EXPECT_EQ(at(col).size.height, 60);

    // In a 200 px row next to a rigid 100 px box the paragraph shrinks to 100: five lines,
    // and the row grows to fit them.
    NodeId para2 = text(FakeText{});
    Style rigid = sized(100, 10);
    rigid.flex_shrink = 0;
    NodeId box = leaf(rigid);
    Style r;
    r.size.width = px(200);
    r.align_items = AlignItems::Start;
    // Start alignment keeps the row's items at their own heights, so the row takes the paragraph's
    // 100 px.
    NodeId row_node = node(r, {para2, box});
    NodeId root2 = node(column(), {row_node});
    solve(root2, 1000, 1000);
    expect_box(at(para2), {0, 0, 100, 100}, "shrunk paragraph");
    EXPECT_EQ(at(box).location.x, 100);
    EXPECT_EQ(at(row_node).size.height, 100);
}

// Sizing a column for the automatic minimum of its row (or as an unwrapped row's item) asks only
// for its width. The texts inside are then measured for their widths alone, never wrapped at a
// width no pass gives them: a real text pays a layout for every width it is measured at.
TEST_F(FlexLayout, TextsAreWrappedOnlyAtWidthsTheyArePlacedAt) {
    std::vector<float> widths;
    // Records the width each measure wraps at: the known width, or else a definite available
    // width. Calls with neither are content-size queries and are not recorded.
    const auto recorded = [&widths](FakeText fake) {
        return [fake, &widths](Size<std::optional<float>> known, Size<AvailableSpace> available) {
            if (known.width)
                widths.push_back(*known.width);
            else if (available.width.is_definite())
                widths.push_back(available.width.value);
            return fake(known, available);
        };
    };
    const auto text_with = [&](auto measure) {
        NodeId id = tree.new_leaf(Style{});
        EXPECT_TRUE(tree.set_measure(id, measure));
        return id;
    };
    Style pair;
    pair.gap.width = 10;
    NodeId first = text_with(recorded(FakeText{}));
    NodeId second = text_with(recorded(FakeText{}));
    NodeId texts = node(pair, {first, second});
    Style growing = column();
    growing.flex_grow = 1;
    // With a zero basis and grow 1, the column takes 400 − 100 = 300 beside the rigid box.
    growing.flex_basis = px(0);
    NodeId main = node(growing, {texts});
    Style rigid = sized(100, 10);
    rigid.flex_shrink = 0;
    Style page;
    page.align_items = AlignItems::Start;
    NodeId root = node(page, {main, leaf(rigid)});
    solve(root, 400, 400);

    // 300 px for the two texts and their gap: 145 each, two words a line.
    expect_box(at(main), {0, 0, 300, 60}, "column");
    expect_box(at(first), {0, 0, 145, 60}, "first text");
    expect_box(at(second), {155, 0, 145, 60}, "second text");
    // Any recorded width other than 145 means a text was laid out at a width it never held.
    for (float width : widths) EXPECT_NEAR(width, 145, 0.01) << "a text was wrapped at a width it was not given";
}

TEST_F(FlexLayout, UnstretchedRowFitsItsContent) {
    Style inner;
    inner.gap.width = 10;
    NodeId a = leaf(sized(100, 20));
    NodeId b = leaf(sized(50, 20));
    NodeId fitted = node(inner, {a, b});
    Style outer = column();
    outer.align_items = AlignItems::Center;
    NodeId root = node(outer, {fitted});
    solve(root, 400, 300);
    // Gap 10 makes the row 100 + 10 + 50 = 160, centred at (400 − 160) / 2 = 120.
    expect_box(at(fitted), {120, 0, 160, 20}, "fit-content row");

    // A paragraph wider than the room is capped at the room and wraps.
    NodeId para = text(FakeText{});
    NodeId fitted_text = node(Style{}, {para});
    NodeId root2 = node(outer, {fitted_text});
    solve(root2, 130, 300);
    // The paragraph's max-content 300 is capped at 130: two words a line, three 20 px lines.
    expect_box(at(fitted_text), {0, 0, 130, 60}, "row around a wrapped paragraph");
}

TEST_F(FlexLayout, ColumnMinMaxClampTheContainer) {
    Style col = column();
    col.size.width = px(100);
    col.min_size.height = px(50);
    NodeId small = node(col, {leaf(sized(10, 10))});
    Style capped = column();
    capped.max_size.width = px(80);
    NodeId para = text(FakeText{});
    NodeId capped_node = node(capped, {para});
    Style r;
    r.align_items = AlignItems::Start;
    NodeId root = node(r, {small, capped_node});
    solve(root, 500, 500);
    // The min height of 50 overrides the 10 px content.
    EXPECT_EQ(at(small).size.height, 50);
    EXPECT_EQ(at(small).size.width, 100);
    // The paragraph wraps inside the 80 px cap: one word a line.
    expect_box(at(capped_node), {100, 0, 80, 100}, "capped column");
    expect_box(at(para), {0, 0, 80, 100}, "paragraph in the capped column");
}

TEST_F(FlexLayout, DisplayNoneTakesNoSpaceAndGetsAnEmptyBox) {
    Style gone = sized(100, 100);
    gone.display = Display::None;
    NodeId hidden_child = leaf(sized(5, 5));
    NodeId hidden = node(gone, {hidden_child});
    NodeId shown = leaf(sized(30, 30));
    NodeId root = node(sized(200, 100), {hidden, shown});
    solve(root, 500, 500);
    expect_box(at(hidden), {0, 0, 0, 0}, "hidden");
    expect_box(at(hidden_child), {0, 0, 0, 0}, "hidden child");
    EXPECT_EQ(at(shown).location.x, 0);
    // The hidden subtree is left clean after the solve, not waiting to be laid out.
    EXPECT_FALSE(tree.dirty(hidden_child));

    // Shown again, the subtree is laid out in the flow.
    Style back = sized(100, 100);
    ASSERT_TRUE(tree.set_style(hidden, back));
    solve(root, 500, 500);
    // Shown again, the 100 px box takes room in the flow and pushes its sibling to x 100.
    EXPECT_EQ(at(shown).location.x, 100);
    expect_box(at(hidden_child), {0, 0, 5, 5}, "shown child");
}

}  // namespace
}  // namespace mavo_ui::layout::testing
