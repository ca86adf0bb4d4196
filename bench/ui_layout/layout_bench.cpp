// Layout of a Home-like page at 1280x900: a scrolled column holding a heading row and an
// auto-fill grid of 80 cards, each a 16:9 thumbnail over two or three wrapping text lines.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/ui/layout/layout_tree.h"

namespace {

using namespace mavo_ui::layout;

constexpr int k_cards = 80;
// Fixed metrics stand in for a font: 7 px per character and 18 px per line.
constexpr float k_char_width = 7;
constexpr float k_line_height = 18;

// A paragraph of words of `word_chars` characters, wrapped greedily at the width it gets.
MeasureFunction paragraph(int words, int word_chars, int* calls) {
    // Width is the known width if set. Otherwise it is a definite available width clamped between
    // one word and the single-line width, one word under min-content, or the single-line width in
    // any other case. Height is the known height, or 18 px per wrapped line.
    return [=](Size<std::optional<float>> known, Size<AvailableSpace> available) {
        // Counts into Page::measures, so the Page must not move while its tree can measure.
        ++*calls;
        const float word = float(word_chars) * k_char_width;
        const float space = k_char_width;
        const float widest = float(words) * (word + space) - space;
        float width = widest;
        if (known.width)
            width = *known.width;
        else if (available.width.is_definite())
            width = std::min(widest, std::max(word, available.width.value));
        else if (available.width.kind == AvailableSpace::Kind::MinContent)
            width = word;
        // A line always takes at least one word. Example: 6 words of 6 characters give word 42,
        // space 7 and widest 287. At width 150, per_line is 157/49 = 3, which gives 2 lines and 36
        // px.
        const int per_line = std::max(1, int((width + space) / (word + space)));
        const int lines = (words + per_line - 1) / per_line;
        return Size<float>{width, known.height.value_or(float(lines) * k_line_height)};
    };
}

struct Page {
    LayoutTree tree;
    NodeId root;
    // Holds the text leaves in creation order: each card's texts in turn, then the heading's two.
    std::vector<NodeId> texts;
    int measures = 0;
};

NodeId text_leaf(Page& page, int words, int word_chars) {
    NodeId id = page.tree.new_leaf(Style{});
    (void)page.tree.set_measure(id, paragraph(words, word_chars, &page.measures));
    page.texts.push_back(id);
    return id;
}

Style column(float gap) {
    Style s;
    s.flex_direction = FlexDirection::Column;
    s.align_items = AlignItems::Start;
    s.gap = {gap, gap};
    return s;
}

// Builds bottom-up, since new_with_children takes existing children. The order is cards, then grid
// and heading, then body, scroll, and a root fixed at 1280 × 900.
void build_page(Page& page) {
    LayoutTree& tree = page.tree;
    std::vector<NodeId> cards;
    for (int i = 0; i < k_cards; ++i) {
        Style thumb;
        thumb.size = {Dimension::percent(1), Dimension::px(169)};
        // The first text has 6 to 10 words, chosen by i % 5. Even cards carry a third text, so
        // cards alternate between two and three texts.
        std::vector<NodeId> parts{tree.new_leaf(thumb), text_leaf(page, 6 + i % 5, 6), text_leaf(page, 2, 8)};
        if (i % 2 == 0) parts.push_back(text_leaf(page, 4, 5));
        Style card = column(8);
        card.align_items = AlignItems::Stretch;
        card.size.width = Dimension::percent(1);
        cards.push_back(*tree.new_with_children(card, parts));
    }

    Style grid;
    grid.display = Display::Grid;
    grid.size.width = Dimension::percent(1);
    grid.grid_columns = AutoFillColumns{300};
    grid.gap = {18, 18};
    grid.align_items = AlignItems::Start;
    NodeId grid_node = *tree.new_with_children(grid, cards);

    Style heading;
    heading.align_items = AlignItems::Center;
    heading.gap.width = 12;
    heading.size.width = Dimension::percent(1);
    const NodeId heading_parts[] = {text_leaf(page, 1, 4), text_leaf(page, 5, 7)};
    NodeId heading_node = *tree.new_with_children(heading, heading_parts);

    Style body = column(18);
    body.size.width = Dimension::percent(1);
    body.padding = Edges<float>::all(24);
    const NodeId body_parts[] = {heading_node, grid_node};
    NodeId body_node = *tree.new_with_children(body, body_parts);

    Style scroll = column(0);
    scroll.flex_grow = 1;
    // Growing from a zero basis, the scroll node takes its height from the root's 900 px rather
    // than from the page's content.
    scroll.flex_basis = Dimension::px(0);
    scroll.overflow = {Overflow::Hidden, Overflow::Hidden};
    scroll.size.width = Dimension::percent(1);
    const NodeId scroll_parts[] = {body_node};
    NodeId scroll_node = *tree.new_with_children(scroll, scroll_parts);

    Style root = column(0);
    root.size = {Dimension::px(1280), Dimension::px(900)};
    const NodeId root_parts[] = {scroll_node};
    page.root = *tree.new_with_children(root, root_parts);
}

const Size<AvailableSpace> k_window{AvailableSpace::definite(1280), AvailableSpace::definite(900)};

void BM_FullSolve(benchmark::State& state) {
    for (auto _ : state) {
        // Building the page is left out of the time. Each iteration solves a fresh tree, so
        // measures is the count of one cold solve.
        state.PauseTiming();
        Page page;
        build_page(page);
        state.ResumeTiming();
        if (!page.tree.compute_layout(page.root, k_window)) state.SkipWithError("layout failed");
        state.counters["measures"] = page.measures;
    }
}
BENCHMARK(BM_FullSolve)->Unit(benchmark::kMillisecond);

void BM_ResolveUnchanged(benchmark::State& state) {
    Page page;
    build_page(page);
    (void)page.tree.compute_layout(page.root, k_window);
    // Measures from the first, untimed solve are dropped. The counter is the total over all timed
    // solves, not a per-solve figure.
    page.measures = 0;
    for (auto _ : state) {
        if (!page.tree.compute_layout(page.root, k_window)) state.SkipWithError("layout failed");
    }
    state.counters["measures"] = double(page.measures);
}
BENCHMARK(BM_ResolveUnchanged)->Unit(benchmark::kMicrosecond);

void BM_ResolveOneChangedText(benchmark::State& state) {
    Page page;
    build_page(page);
    (void)page.tree.compute_layout(page.root, k_window);
    page.measures = 0;
    std::int64_t solves = 0;
    for (auto _ : state) {
        (void)page.tree.mark_dirty(page.texts[40]);
        if (!page.tree.compute_layout(page.root, k_window)) state.SkipWithError("layout failed");
        ++solves;
    }
    state.counters["measures_per_solve"] = double(page.measures) / double(std::max<std::int64_t>(1, solves));
}
BENCHMARK(BM_ResolveOneChangedText)->Unit(benchmark::kMicrosecond);

}  // namespace
