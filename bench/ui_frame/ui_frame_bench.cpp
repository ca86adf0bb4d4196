// One frame of an 80-card Home-like page at 1280×900, built of Flex, Text and IconWidget inside
// a Scrollable: the full layout solve, the reposition-only frame after a scroll, recording the
// scene and rasterising a 1280×800 frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/doc/document.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/widget/icon.h"
#include "platform/ui/widget/scrollable.h"
#include "platform/ui/widget/state.h"
#include "platform/ui/widget/text.h"
#include "widgets/flex.h"

namespace {

namespace ui = mavo_ui::widget;
using mavo_ui::widget::icon::IconWidget;
using mavo_ui::widget::scrollable::Scrollable;
using mavo_ui::widget::text::Text;
using reko::widgets::Flex;
using reko::widgets::FlexAlign;
using reko::widgets::FlexSize;
using reko::widgets::Surface;

// The layout state is 1280×900, while the rasterising benchmark draws only 800 rows.
constexpr int k_cards = 80;
constexpr float k_width = 1280;
constexpr float k_height = 900;

// A growing column beside the body's icon: the title, wrapping to at most two lines, the creator
// row with a verified mark, and a views line; i = 3 reads "1111K views • 4 days ago" and "Creator
// channel 3".
Flex text_row(const ui::Theme& theme, int i) {
    Flex creator = Flex::row();
    creator.gap = 5;
    creator.width = FlexSize::Fill{};
    // `child` consumes the moved Flex and returns the result, so each chain is assigned back.
    creator = std::move(creator)
                  .child(Text("Creator channel " + std::to_string(i % 17), 12.5f).with_color(theme.muted_text))
                  .child(IconWidget(mavo_ui::icon::Glyph::Verified, 12, theme.muted_text));

    Flex column = Flex::column();
    column.grow = 1;
    column.gap = theme.row_text_gap;
    return std::move(column)
        .child(Text("A video title that is long enough to wrap onto a second line, number " + std::to_string(i), 14.5f)
                   .with_max_lines(2))
        .child(std::move(creator))
        .child(Text(std::to_string(1000 + i * 37) + "K views • " + std::to_string(i % 11 + 1) + " days ago", 12.5f)
                   .with_color(theme.muted_text));
}

// The thumbnail is an empty row 169 pixels tall filling the card's width, its hue i * 37 % 360;
// the card's hover surface is separate from any fill it has at rest.
Flex card(const ui::Theme& theme, int i) {
    Flex thumb = Flex::row();
    thumb.width = FlexSize::Fill{};
    thumb.height = FlexSize::Px{169};
    thumb.surface = Surface{std::nullopt, 12, mavo_ui::color::from_hsl(i * 37 % 360, 0.55, 0.42)};

    Flex body = Flex::row();
    body.gap = 10;
    body.width = FlexSize::Fill{};
    body.align = FlexAlign::Start;
    body = std::move(body)
               .child(IconWidget(mavo_ui::icon::Glyph::Creator, 22, theme.brand_accent))
               .child(text_row(theme, i));

    Flex c = Flex::column();
    c.gap = 9;
    c.padding = {6, 6, 6, 6};
    c.hover_surface = Surface{std::nullopt, theme.card_radius, theme.hover_fill};
    return std::move(c).child(std::move(thumb)).child(std::move(body));
}

// The root column holds the 66-pixel top bar and a content column that grows to the rest of the
// height, holding a Scrollable around the padded page of header and card grid.
std::unique_ptr<Flex> home_page(const ui::Theme& theme) {
    Flex header = Flex::row();
    header.gap = 10;
    header.width = FlexSize::Fill{};
    Flex spacer = Flex::row();
    spacer.grow = 1;
    header = std::move(header)
                 .child(IconWidget(mavo_ui::icon::Glyph::Home, 22, theme.brand_accent))
                 .child(Text("Home", 21))
                 .child(std::move(spacer))
                 .child(Text("Fresh from the sample catalogue", 13).with_color(theme.muted_text));

    Flex grid = Flex::row();
    grid.grid = 300;
    grid.gap = 18;
    grid.width = FlexSize::Fill{};
    grid.align = FlexAlign::Start;
    // Each card is added by moving the grid through `child` and rebinding it.
    for (int i = 0; i < k_cards; ++i) grid = std::move(grid).child(card(theme, i));

    Flex page = Flex::column();
    page.block = true;
    page.padding = {24, 24, 24, 24};
    page.gap = 18;
    page = std::move(page).child(std::move(header)).child(std::move(grid));

    ui::scrollable::ScrollSettings settings;
    settings.wheel_factor = 0.92f;
    settings.vertical = {24, 0.9f};
    settings.horizontal = {24, 0.9f};
    settings.scrollbar_width = 14;

    Flex top_bar = Flex::row();
    top_bar.width = FlexSize::Fill{};
    top_bar.height = FlexSize::Px{66};
    top_bar.padding = {20, 0, 20, 0};
    top_bar.gap = theme.gutter;
    top_bar.surface = Surface{std::nullopt, 0, theme.chrome_background};
    top_bar = std::move(top_bar)
                  .child(IconWidget(mavo_ui::icon::Glyph::Menu, theme.icon_size, theme.text))
                  .child(Text("Reko", 16));

    Flex content = Flex::column();
    content.grow = 1;
    content.width = FlexSize::Fill{};
    content = std::move(content).child(Scrollable::with_child(std::make_unique<Flex>(std::move(page)), settings));

    Flex root = Flex::column();
    return std::make_unique<Flex>(std::move(root).child(std::move(top_bar)).child(std::move(content)));
}

// `root` is built from `theme`, which is declared first and so initialised before it; the
// constructor syncs, solves and applies the layout once, so every benchmark starts from a laid-out
// tree.
struct Frame {
    ui::Theme theme = ui::Theme::dark();
    mavo_ui::TextRenderer text;
    ui::State state{k_width, k_height};
    std::unique_ptr<Flex> root = home_page(theme);
    mavo::doc::Document document;

    Frame() {
        root->sync(document, {});
        state.build(*root, theme, text);
        (void)state.compute();
        state.apply(*root);
    }

    // Presence is limited to the top `height` rows, and the tree is marked drawn after recording,
    // as a frame would leave it.
    void draw(mavo_ui::Scene& scene, double height) {
        scene.clear();
        root->draw_with_presence(scene, mavo_ui::Affine::identity(), text, theme,
                                 ui::PresenceCtx::with_visible({0, 0, k_width, height}));
        root->mark_drawn();
    }
};

// Every iteration builds the layout tree again and solves it in full; a failed solve skips the
// benchmark with an error.
void BM_FullLayoutSolve(benchmark::State& bench) {
    Frame frame;
    for (auto _ : bench) {
        frame.state.build(*frame.root, frame.theme, frame.text);
        if (!frame.state.compute()) bench.SkipWithError("layout failed");
        frame.state.apply(*frame.root);
    }
}
BENCHMARK(BM_FullLayoutSolve)->Unit(benchmark::kMillisecond);

void BM_RepositionAfterScroll(benchmark::State& bench) {
    Frame frame;
    int step = 0;
    for (auto _ : bench) {
        // Down the page and back up again, so every frame really moves.
        ui::EventCtx ctx;
        // Steps 0 to 59 wheel by -3 lines, 60 to 119 by 3, and so on, so the scroll turns back
        // before reaching either end.
        const float lines = (step++ / 60) % 2 ? 3.0f : -3.0f;
        frame.state.handle_event(*frame.root, ui::Wheel{0, lines}, {}, ctx);
        // A scroll must only move nodes; a measure request here would make the timing include a
        // solve the benchmark does not run.
        if (frame.root->layout_needs_measure()) bench.SkipWithError("a scroll asked for a new layout solve");
        // Only apply is timed: handling the wheel event stays outside the manual time.
        const auto start = std::chrono::steady_clock::now();
        frame.state.apply(*frame.root);
        const auto stop = std::chrono::steady_clock::now();
        bench.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
}
BENCHMARK(BM_RepositionAfterScroll)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RecordScene(benchmark::State& bench) {
    Frame frame;
    mavo_ui::Scene scene;
    for (auto _ : bench) {
        frame.draw(scene, k_height);
        benchmark::DoNotOptimize(scene.items().size());
    }
}
BENCHMARK(BM_RecordScene)->Unit(benchmark::kMillisecond);

// The scene is recorded once; each iteration clears the picture to the window background and
// rasterises that same scene.
void BM_Rasterise1280x800(benchmark::State& bench) {
    Frame frame;
    mavo_ui::Scene scene;
    frame.draw(scene, 800);
    mavo_ui::OffscreenFrame picture(1280, 800);
    for (auto _ : bench) {
        picture.clear(frame.theme.window_background);
        benchmark::DoNotOptimize(picture.render(scene));
    }
}
BENCHMARK(BM_Rasterise1280x800)->Unit(benchmark::kMillisecond);

}  // namespace
