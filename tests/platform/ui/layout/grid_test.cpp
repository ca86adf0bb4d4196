/*
 * Tests grid layout with auto-fill columns: a container fits as many columns of the minimum width
 * as its width allows, counting the gaps, and shares the leftover width among them. Each test
 * builds a tree with the TreeFixture helpers, solves it and compares the item boxes with positions
 * worked out by hand. The table-driven test covers column counts, kept empty tracks and a
 * container narrower than one column. The other tests cover overflow, row heights from wrapped
 * text, percent widths, a definite height and a grid sized by its content.
 */
#include <vector>

#include "layout_fixture.h"

namespace mavo_ui::layout::testing {
namespace {

class GridLayout : public TreeFixture {};

// Builds a grid of fixed width whose columns repeat at the given minimum, with equal row and
// column gaps; callers override the width where it isn't fixed.
Style auto_fill_grid(float width, float min_column, float gap) {
    Style s;
    s.display = Display::Grid;
    s.size.width = px(width);
    s.grid_columns = AutoFillColumns{min_column};
    s.gap = {gap, gap};
    return s;
}

// One table row: column_width and column_x are the expected track size and first-row offsets, and
// height is the grid's total height built from rows of 50 px cards and 16 px gaps.
struct GridCase {
    const char* name;
    float width;
    int items;
    float column_width;
    std::vector<float> column_x;  // of the first row's items
    float height;
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class AutoFillGrid : public TreeFixture, public ::testing::WithParamInterface<GridCase> {};

TEST_P(AutoFillGrid, FitsAsManyMinimumColumnsAsTheWidthAllows) {
    const GridCase& c = GetParam();
    std::vector<NodeId> cards;
    for (int i = 0; i < c.items; ++i) {
        Style card;
        card.size.height = px(50);
        cards.push_back(leaf(card));
    }
    // Every case uses 240 px minimum columns and 16 px gaps, so the track count is floor((width +
    // 16) / 256), but never fewer than one.
    auto grid = tree.new_with_children(auto_fill_grid(c.width, 240, 16), cards);
    ASSERT_TRUE(grid);
    // The grid's own width is definite, so the 2000 px of room only bounds the tree, not the
    // tracks.
    solve(*grid, 2000, 2000);
    // Only first-row items are checked; each sits at y = 0 with the track's width and its own 50
    // px height.
    for (std::size_t i = 0; i < c.column_x.size(); ++i) {
        expect_box(at(cards[i]), {c.column_x[i], 0, c.column_width, 50},
                   std::string(c.name) + " card " + std::to_string(i));
    }
    EXPECT_NEAR(at(*grid).size.height, c.height, 0.01) << c.name;
    EXPECT_NEAR(at(*grid).size.width, c.width, 0.01) << c.name;
}

// At 1040 px, (1040 + 16) / 256 = 4.125 gives four columns of (1040 - 48) / 4 = 248, and seven
// cards take two rows, 116 px. With two cards the three 1000 px tracks remain and the third stays
// empty. At 200 px the single column still gets its 240 px minimum, so three cards stack in three
// rows while the grid stays 200 px wide.
INSTANTIATE_TEST_SUITE_P(Table, AutoFillGrid,
                         ::testing::Values(
                             // (1000 + 16) / (240 + 16) = 3.97: three columns sharing 1000 - 2 * 16.
                             GridCase{"1000 px", 1000, 7, 322.667f, {0, 338.667f, 677.333f}, 3 * 50 + 2 * 16},
                             GridCase{"1040 px", 1040, 7, 248, {0, 264, 528, 792}, 2 * 50 + 16},
                             GridCase{"empty tracks are kept", 1000, 2, 322.667f, {0, 338.667f}, 50},
                             GridCase{"narrower than one column", 200, 3, 240, {0}, 3 * 50 + 2 * 16}),
                         case_name<GridCase>);

TEST_F(GridLayout, NarrowGridOverflowsIntoItsContentSize) {
    Style card_style;
    card_style.size.height = px(30);
    NodeId card = leaf(card_style);
    // A 200 px grid cannot fit one 240 px column; the column keeps its minimum and the extra width
    // shows up in the grid's content_size.
    NodeId grid = node(auto_fill_grid(200, 240, 16), {card});
    solve(grid, 1000, 1000);
    EXPECT_EQ(at(card).size.width, 240);
    EXPECT_EQ(at(grid).content_size.width, 240);
}

TEST_F(GridLayout, GridRowsFitTheTallestItemAtItsColumnWidth) {
    // 500 px, 240 px minimum, gap 20: two 240 px columns. At 240 px the five-word paragraph
    // takes two 20 px lines, the two-word one a single line.
    for (AlignItems align : {AlignItems::Start, AlignItems::Stretch}) {
        // Start leaves the short item at its own 20 px, while Stretch grows it to the 40 px row
        // the five-word paragraph needs. In both cases the third item starts the second row at 40
        // + 20 = 60.
        Style grid_style = auto_fill_grid(500, 240, 20);
        grid_style.align_items = align;
        NodeId tall = text(FakeText{.words = 5});
        NodeId short_text = text(FakeText{.words = 2});
        NodeId next_row = text(FakeText{.words = 1});
        NodeId grid = node(grid_style, {tall, short_text, next_row});
        solve(grid, 1000, 1000);
        const bool stretch = align == AlignItems::Stretch;
        expect_box(at(tall), {0, 0, 240, 40}, "tall");
        expect_box(at(short_text), {260, 0, 240, stretch ? 40.f : 20.f}, "short");
        expect_box(at(next_row), {0, 60, 240, 20}, "second row");
        EXPECT_EQ(at(grid).size.height, 80);
    }
}

TEST_F(GridLayout, PercentWideGridCountsColumnsFromItsParent) {
    // The width given here is replaced by 100%, which resolves against the page's content box of
    // 1280 - 48 px.
    Style grid_style = auto_fill_grid(0, 300, 18);
    grid_style.size.width = pct(1.0f);
    NodeId card = leaf(sized(10, 10));
    NodeId grid = node(grid_style, {card});
    Style page = column();
    page.padding = Edges<float>::all(24);
    NodeId root = node(page, {grid});
    // 1280 - 48 = 1232; (1232 + 18) / 318 = 3.93: three columns of (1232 - 36) / 3.
    solve(root, 1280, 900);
    EXPECT_NEAR(at(grid).size.width, 1232, 0.01);
    EXPECT_NEAR(at(card).size.width, 10, 0.01);
    EXPECT_NEAR(at(card).location.x, 0, 0.01);
    // Adding a child after a solve must invalidate the grid. The unstyled card then stretches to
    // the 398.667 px track, sits one 18 px gap to the right, and takes the 10 px row height the
    // first card set.
    NodeId second = leaf(Style{});
    ASSERT_TRUE(tree.add_child(grid, second));
    solve(root, 1280, 900);
    expect_box(at(second), {398.667f + 18, 0, 398.667f, 10}, "second card");
}

TEST_F(GridLayout, DefiniteHeightStretchesTheAutoRows) {
    // The clipped paragraphs ask for no minimum, so the rows start at 0, grow to their 20 px
    // content and then share the 200 - 2 * 20 - 16 = 144 px left: 92 px each.
    Style grid_style = auto_fill_grid(100, 100, 16);
    grid_style.size.height = px(200);
    Style clipped;
    clipped.overflow = {Overflow::Hidden, Overflow::Hidden};
    // (100 + 16) / 116 gives one 100 px column, so each paragraph gets its own row. Its single 60
    // px word fits on one 20 px line, and hidden overflow lets the row start from zero.
    NodeId first = text(FakeText{.words = 1}, clipped);
    NodeId second = text(FakeText{.words = 1}, clipped);
    NodeId grid = node(grid_style, {first, second});
    solve(grid, 1000, 1000);
    expect_box(at(first), {0, 0, 100, 92}, "first row");
    // The second row starts after the first 92 px row and the 16 px gap, at 108.
    expect_box(at(second), {0, 108, 100, 92}, "second row");
}

TEST_F(GridLayout, ContentSizedGridLaysOutAtTheWidthItsOneColumnGives) {
    // As a row item without a width the grid's max-content width is one repetition as wide as
    // its widest item (300); laid out at 300 px it then fits two 145 px columns.
    Style grid_style = auto_fill_grid(0, 100, 10);
    grid_style.size.width = Dimension::automatic();
    // The default FakeText is five 60 px words, 300 px on one line. At 145 px it wraps two words
    // per line into three 20 px lines, 60 px, and the two-word paragraph's single line is
    // stretched to that row.
    NodeId a = text(FakeText{});
    NodeId b = text(FakeText{.words = 2});
    NodeId grid = node(grid_style, {a, b});
    // The root is a row; Start keeps the grid from stretching to the root's height, so the grid's
    // 60 px comes from its rows.
    Style r;
    r.align_items = AlignItems::Start;
    NodeId root = node(r, {grid});
    solve(root, 2000, 1000);
    expect_box(at(grid), {0, 0, 300, 60}, "grid");
    expect_box(at(a), {0, 0, 145, 60}, "first item");
    expect_box(at(b), {155, 0, 145, 60}, "second item (stretched to the row)");
}

}  // namespace
}  // namespace mavo_ui::layout::testing
