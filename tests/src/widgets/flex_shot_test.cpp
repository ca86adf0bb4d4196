// A small page drawn off screen: rows, a grid of cards, texts, icons and a scrolled list.
// Set REKO_SHOT_DIR to keep the picture for a look.

#include <cstdlib>
#include <fstream>

#include "flex_fixture.h"
#include "platform/ui/shot_frame.h"
#include "platform/ui/widget/icon.h"
#include "platform/ui/widget/scrollable.h"
#include "platform/ui/widget/text.h"
#include "tests/support/temp_dir.h"

namespace reko::widgets::testing {
namespace {

using mavo_ui::launch::shot_frame::ShotFrame;
using mavo_ui::widget::icon::IconWidget;
using mavo_ui::widget::scrollable::Scrollable;
using mavo_ui::widget::scrollable::ScrollOffset;
using mavo_ui::widget::text::Text;

// The page is rendered at this pixel size. The row height and the colours are reused below to
// locate list rows by pixel.
constexpr int k_width = 480;
constexpr int k_height = 400;
constexpr float k_row_height = 24;
const Color k_thumb = Color::rgb8(200, 60, 40);
const Color k_row_even = Color::rgb8(40, 120, 200);
const Color k_row_odd = Color::rgb8(230, 200, 40);

// Compares only the red, green and blue channels, each within the tolerance; alpha is ignored.
bool near(Color a, Color b, float tolerance = 3.0f / 255) {
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance && std::fabs(a.b - b.b) <= tolerance;
}

// A bordered card column: a 56-tall thumbnail filled with `k_thumb`, a title text, then a creator
// line with an icon. Its id "card_i" lets the test find it after layout.
Flex card(const ui::Theme& theme, int i) {
    Flex thumb = Flex::row();
    thumb.width = FlexSize::Fill{};
    thumb.height = FlexSize::Px{56};
    thumb.surface = Surface{std::nullopt, 8, k_thumb};

    Flex meta = Flex::row();
    meta.gap = 4;
    meta = std::move(meta)
               .child(Text("Creator " + std::to_string(i), 11).with_color(theme.muted_text))
               .child(IconWidget(mavo_ui::icon::Glyph::Verified, 12, theme.muted_text));

    Flex c = Flex::column();
    c.gap = 6;
    c.padding = {8, 8, 8, 8};
    c.surface = Surface{Border{1, theme.border}, theme.card_radius, theme.card_fill};
    return std::move(c)
        .with_id("card_" + std::to_string(i))
        .child(std::move(thumb))
        .child(Text("Video title number " + std::to_string(i), 13))
        .child(std::move(meta));
}

// Root padding 16 leaves 480 − 32 = 448 of width. The grid auto-fills 120-wide columns. The list's
// 20 rows of 24 alternate colours inside a 96-tall box, and the shared offset sets the scroll
// position.
Flex page(const ui::Theme& theme, std::shared_ptr<ScrollOffset> offset) {
    Flex header = Flex::row();
    header.gap = 10;
    header = std::move(header)
                 .with_id("header")
                 .child(IconWidget(mavo_ui::icon::Glyph::Home, 22, theme.brand_accent))
                 .child(Text("Home", 21));

    Flex grid = Flex::row();
    grid.grid = 120;
    grid.gap = 10;
    grid.width = FlexSize::Fill{};
    grid.align = FlexAlign::Start;
    for (int i = 0; i < 6; ++i) grid = std::move(grid).child(card(theme, i));

    Flex list = Flex::column();
    list.block = true;
    for (int i = 0; i < 20; ++i) {
        Flex row = Flex::row();
        row.width = FlexSize::Fill{};
        row.height = FlexSize::Px{k_row_height};
        row.surface = Surface{std::nullopt, 0, i % 2 ? k_row_odd : k_row_even};
        list = std::move(list).child(std::move(row));
    }
    Flex scroll_box = Flex::column();
    scroll_box.width = FlexSize::Fill{};
    scroll_box.height = FlexSize::Px{96};
    scroll_box = std::move(scroll_box)
                     .with_id("scroll_box")
                     .child(Scrollable::with_child(std::make_unique<Flex>(std::move(list)), {})
                                .with_persisted_offset(std::move(offset)));

    Flex root = Flex::column();
    root.padding = {16, 16, 16, 16};
    root.gap = 12;
    return std::move(root).child(std::move(header)).child(std::move(grid)).child(std::move(scroll_box));
}

// Depth-first, parent before children, returning the first widget whose id matches, or nullptr.
const ui::Widget* find(const ui::Widget& widget, std::string_view id) {
    if (widget.id() == id) return &widget;
    for (const auto& child : widget.children())
        if (const ui::Widget* found = find(*child, id)) return found;
    return nullptr;
}

// Whether any pixel in the rectangle differs clearly from the colour.
bool has_ink(const ShotFrame& frame, const mavo_ui::Rect& r, Color ground) {
    // Scans integer pixel positions with a loose tolerance of 40/255, so antialiasing near the
    // background colour doesn't count as ink.
    for (int y = int(r.y0); y < int(r.y1); ++y)
        for (int x = int(r.x0); x < int(r.x1); ++x)
            if (!near(frame.pixel(x, y), ground, 40.0f / 255)) return true;
    return false;
}

TEST(FlexShot, SmallPageRendersWhereItIsLaidOut) {
    const ui::Theme theme = ui::Theme::dark();
    // Sync, then layout, then draw: the pixel checks depend on laid-out bounds, and the list
    // starts scrolled by 30.
    auto offset = std::make_shared<ScrollOffset>(ScrollOffset{0, 30});
    Flex root = page(theme, offset);
    ShotFrame frame(k_width, k_height, theme);
    frame.sync(root);
    ASSERT_TRUE(frame.layout(root));
    frame.draw(root);

    reko::test_support::TempDir dir;
    const auto path = dir.path() / "page.png";
    ASSERT_TRUE(frame.write_png(path.string()));
    std::ifstream png(path, std::ios::binary);
    // A PNG file begins with a byte, then the letters "PNG", so bytes 1–3 are checked.
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    if (const char* keep = std::getenv("REKO_SHOT_DIR"))
        (void)frame.write_png((std::filesystem::path(keep) / "flex_page.png").string());

    // The window background outside the padding.
    EXPECT_TRUE(near(frame.pixel(4, 4), theme.window_background));

    // Six cards in 120-wide auto-fill columns of a 448-wide grid: three per row.
    const ui::Widget* first = find(root, "card_0");
    const ui::Widget* third = find(root, "card_2");
    const ui::Widget* fourth = find(root, "card_3");
    ASSERT_TRUE(first && third && fourth);
    EXPECT_EQ(first->bounds().y0, third->bounds().y0);
    EXPECT_GT(fourth->bounds().y0, first->bounds().y1);
    // Three columns share 448 minus two gaps of 10, so each card is 428 / 3 ≈ 142.67 wide.
    EXPECT_NEAR(first->bounds().width(), (448 - 20) / 3.0, 0.01);

    // The card's fill just inside its border, and its thumbnail's fill.
    const auto card_box = first->bounds();
    // Four pixels above the bottom lies inside the 1-px border and 8 padding, so the card fill
    // shows there. At +30 down, the thumbnail, spanning 8 to 64 within the card, shows `k_thumb`.
    EXPECT_TRUE(near(frame.pixel(int(card_box.x0) + 20, int(card_box.y1) - 4), theme.card_fill));
    EXPECT_TRUE(near(frame.pixel(int(card_box.x0) + 30, int(card_box.y0) + 30), k_thumb));

    // The header's icon and title leave ink.
    const ui::Widget* header = find(root, "header");
    ASSERT_TRUE(header);
    const auto& icon = *header->children()[0];
    const auto& title = *header->children()[1];
    EXPECT_TRUE(has_ink(frame, icon.bounds(), theme.window_background));
    EXPECT_TRUE(has_ink(frame, title.bounds(), theme.window_background));
    // A strip 4 to 40 pixels right of the title is plain background.
    EXPECT_FALSE(has_ink(frame, {title.bounds().x1 + 4, title.bounds().y0, title.bounds().x1 + 40, title.bounds().y1},
                         theme.window_background));

    // The list is scrolled by 30: rows 1 (odd) at the top of the viewport, clipped to it.
    const ui::Widget* box = find(root, "scroll_box");
    ASSERT_TRUE(box);
    const auto view = box->bounds();
    EXPECT_EQ(view.height(), 96);
    const int x = int(view.x0) + 20;
    // The viewport shows list rows from 30 on. At +2 that is list row 1 (24–48), which is odd. At
    // +20, list y 50 is row 2, which is even. At 96 − 2, list y 124 is row 5 (120–144).
    EXPECT_TRUE(near(frame.pixel(x, int(view.y0) + 2), k_row_odd));
    EXPECT_TRUE(near(frame.pixel(x, int(view.y0) + 20), k_row_even));
    EXPECT_TRUE(near(frame.pixel(x, int(view.y1) - 2), k_row_odd)) << "row 5 ends the viewport";
    EXPECT_TRUE(near(frame.pixel(x, int(view.y1) + 2), theme.window_background)) << "rows below are clipped";
    EXPECT_TRUE(near(frame.pixel(x, int(view.y0) - 2), theme.window_background)) << "rows above are clipped";
}

}  // namespace
}  // namespace reko::widgets::testing
