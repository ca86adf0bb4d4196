// How a Flex turns its fields into a layout style, places its children and paints its surface.

#include "flex_fixture.h"

namespace reko::widgets::testing {
namespace {

namespace layout = mavo_ui::layout;

// The minimum column width is 240 × text_scale, but never below 240: 0.8 gives 192, raised to 240;
// 1.25 gives 300; 2.0 gives 480.
TEST(FlexStyle, GridColumnsGrowWithLargeTextButNeverShrink) {
    struct Case {
        float text_scale;
        float want_min;
    };
    for (const Case c : {Case{0.8f, 240}, Case{1.0f, 240}, Case{1.25f, 300}, Case{2.0f, 480}}) {
        Flex grid = Flex::row();
        grid.grid = 240;
        const auto style = grid.layout_style(ui::Theme::dark().with_text_scale(c.text_scale));
        EXPECT_EQ(style.display, layout::Display::Grid);
        ASSERT_TRUE(style.grid_columns);
        EXPECT_FLOAT_EQ(style.grid_columns->min_width, c.want_min) << c.text_scale;
    }
}

// Each case starts from a fresh `Flex::row`, applies `set` and checks only the fields it cares
// about, so cases don't leak into each other.
TEST(FlexStyle, FieldsMapOntoTheStyle) {
    const ui::Theme theme = ui::Theme::dark();
    struct Case {
        const char* name;
        std::function<void(Flex&)> set;
        std::function<bool(const layout::Style&)> check;
    };
    const Case cases[] = {
        {"row default", [](Flex&) {},
         [](const layout::Style& s) {
             // The row default centres items, never shrinks, has an auto basis, relative position
             // and visible overflow.
             return s.display == layout::Display::Flex && s.flex_direction == layout::FlexDirection::Row &&
                    s.align_items == layout::AlignItems::Center && s.flex_shrink == 0 && s.flex_basis.is_auto() &&
                    s.position == layout::Position::Relative && s.overflow.width == layout::Overflow::Visible;
         }},
        {"block", [](Flex& f) { f.block = true; },
         [](const layout::Style& s) { return s.display == layout::Display::Block; }},
        {"grid wins over block",
         [](Flex& f) {
             // With both set, grid takes precedence over block.
             f.block = true;
             f.grid = 100;
         },
         [](const layout::Style& s) { return s.display == layout::Display::Grid; }},
        {"floating covers the parent", [](Flex& f) { f.floating = true; },
         [](const layout::Style& s) {
             return s.position == layout::Position::Absolute &&
                    s.inset == layout::Edges<layout::Dimension>::all(layout::Dimension::px(0));
         }},
        {"modal covers the parent", [](Flex& f) { f.modal = true; },
         [](const layout::Style& s) { return s.position == layout::Position::Absolute; }},
        {"grow takes a zero basis", [](Flex& f) { f.grow = 1; },
         [](const layout::Style& s) { return s.flex_grow == 1 && s.flex_basis == layout::Dimension::px(0); }},
        {"sizes",
         [](Flex& f) {
             // Fill maps to 100 percent. Percent keeps its fraction as given, so 0.5 stays 0.5.
             f.width = FlexSize::Fill{};
             f.height = FlexSize::Percent{0.5f};
         },
         [](const layout::Style& s) {
             return s.size.width == layout::Dimension::percent(1) && s.size.height == layout::Dimension::percent(0.5f);
         }},
        {"pixel size", [](Flex& f) { f.width = FlexSize::Px{42}; },
         [](const layout::Style& s) { return s.size.width == layout::Dimension::px(42) && s.size.height.is_auto(); }},
        {"limits",
         [](Flex& f) {
             // Unset limits stay auto, as `max_height` shows.
             f.min_width = 10;
             f.min_height = 20;
             f.max_width = 560;
         },
         [](const layout::Style& s) {
             return s.min_size.width == layout::Dimension::px(10) && s.min_size.height == layout::Dimension::px(20) &&
                    s.max_size.width == layout::Dimension::px(560) && s.max_size.height.is_auto();
         }},
        {"padding and gap",
         [](Flex& f) {
             // Flex's padding order differs from the layout edges order: {1, 2, 3, 4} becomes {1,
             // 3, 2, 4}. A single gap fills both axes.
             f.padding = {1, 2, 3, 4};
             f.gap = 7;
         },
         [](const layout::Style& s) {
             return s.padding == layout::Edges<float>{1, 3, 2, 4} && s.gap == layout::Size<float>{7, 7};
         }},
        {"clip hides overflow", [](Flex& f) { f.clip = true; },
         [](const layout::Style& s) {
             return s.overflow.width == layout::Overflow::Hidden && s.overflow.height == layout::Overflow::Hidden;
         }},
        {"column wraps, stretches and spreads",
         [](Flex& f) {
             f.direction = 1;
             f.wrap = true;
             f.align = FlexAlign::Stretch;
             f.justify = FlexJustify::SpaceBetween;
         },
         [](const layout::Style& s) {
             return s.flex_direction == layout::FlexDirection::Column && s.flex_wrap == layout::FlexWrap::Wrap &&
                    s.align_items == layout::AlignItems::Stretch &&
                    s.justify_content == layout::JustifyContent::SpaceBetween;
         }},
        {"end alignment",
         [](Flex& f) {
             f.align = FlexAlign::End;
             f.justify = FlexJustify::End;
         },
         [](const layout::Style& s) {
             return s.align_items == layout::AlignItems::End && s.justify_content == layout::JustifyContent::End;
         }},
    };
    for (const auto& c : cases) {
        Flex flex = Flex::row();
        c.set(flex);
        EXPECT_TRUE(c.check(flex.layout_style(theme))) << c.name;
    }
    // A column's default alignment is Start, unlike a row's Center.
    EXPECT_EQ(Flex::column().layout_style(theme).align_items, layout::AlignItems::Start);
}

TEST_F(FlexFixture, EmptyFlexIsALeafAndNeverLayoutDirty) {
    Flex empty = Flex::row();
    ui::NodeRegistry registry;
    // The empty Flex is built straight into the fixture's layout tree. The registry maps the
    // returned node back to this widget.
    const ui::NodeId node = empty.build_layout(state.tree(), theme, registry);
    EXPECT_TRUE(state.tree().children(node)->empty());
    EXPECT_EQ(registry.find(node), &empty);
    EXPECT_FALSE(empty.is_layout_dirty());
    EXPECT_FALSE(empty.layout_needs_measure());
    EXPECT_TRUE(empty.needs_redraw()) << "a new Flex starts dirty";
}

// Outer padding puts the row at (7, 3). The row's padding adds (10, 5), so `a` starts at (17, 8)
// and ends at 17 + 30 = 47. The gap of 4 puts `b` at 51, ending at 51 + 20 = 71. Start alignment
// keeps both at the top.
TEST_F(FlexFixture, ChildrenArePlacedFromTheBoundsCorner) {
    Flex row = Flex::row();
    row.padding = {10, 5, 0, 0};
    row.gap = 4;
    row.align = FlexAlign::Start;
    Probe a("a");
    a.width = 30;
    Probe b("b");
    b.width = 20;
    row = std::move(row).child(std::move(a)).child(std::move(b));
    Flex outer = Flex::column();
    outer.padding = {7, 3, 0, 0};
    outer = std::move(outer).child(std::move(row));
    frame(outer);

    const auto& placed_row = static_cast<Flex&>(*outer.children_mut()[0]);
    EXPECT_EQ(placed_row.bounds().x0, 7);
    EXPECT_EQ(placed_row.bounds().y0, 3);
    const auto& pa = static_cast<const Probe&>(*placed_row.children()[0]);
    const auto& pb = static_cast<const Probe&>(*placed_row.children()[1]);
    EXPECT_EQ(pa.bounds(), (mavo_ui::Rect{17, 8, 47, 18}));
    EXPECT_EQ(pb.bounds(), (mavo_ui::Rect{51, 8, 71, 18}));
}

// An 80 × 90 child in a 50 × 20 box: the box's bounds grow to the child's extent.
TEST_F(FlexFixture, BoundsReachAsFarAsOverflowingContent) {
    Flex box = Flex::column();
    box.width = FlexSize::Px{50};
    box.height = FlexSize::Px{20};
    Probe tall("tall");
    tall.width = 80;
    tall.height = 90;
    box = std::move(box).child(std::move(tall));
    frame(box);
    EXPECT_EQ(box.bounds().width(), 80);
    EXPECT_EQ(box.bounds().height(), 90);
}

// Re-applying layout to an unchanged tree does not mark the widget for redraw.
TEST_F(FlexFixture, ApplyLayoutLeavesTheDirtyFlagAlone) {
    Flex flex = button(queue);
    frame(flex);
    flex.mark_drawn();
    state.apply(flex);
    EXPECT_FALSE(flex.needs_redraw());
}

// The second child is an empty Flex. After `mark_drawn`, neither it nor the quiet probe is dirty.
TEST_F(FlexFixture, OneDirtyChildDamagesOnlyItself) {
    Flex outer = Flex::column();
    outer.width = FlexSize::Px{200};
    outer.height = FlexSize::Px{100};
    Probe child("child");
    child.redraw = false;
    outer = std::move(outer).child(std::move(child)).child(Flex::row());
    frame(outer);
    outer.mark_drawn();
    EXPECT_FALSE(outer.needs_redraw());

    // Dirtying one child makes the container need a redraw, but damage covers only that child's
    // bounds.
    static_cast<Probe&>(*outer.children_mut()[0]).redraw = true;
    EXPECT_TRUE(outer.needs_redraw());
    std::vector<mavo_ui::Rect> damage;
    outer.collect_damage(damage);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0], outer.children()[0]->bounds());
    EXPECT_NE(damage[0], outer.bounds());
}

// The first take returns true and clears both children; the second returns false, so every child
// was cleared, not only the first dirty one.
TEST_F(FlexFixture, StructureDirtyIsTakenFromEveryChild) {
    Probe a("a");
    a.structure_dirty = true;
    Probe b("b");
    b.structure_dirty = true;
    Flex flex = Flex::row().child(std::move(a)).child(std::move(b));
    EXPECT_TRUE(flex.take_structure_dirty());
    EXPECT_FALSE(flex.take_structure_dirty());
}

// Returns the first scene item of the given kind, or nullptr if none.
const mavo_ui::Scene::Item* first_of(const mavo_ui::Scene& scene, mavo_ui::Scene::Kind kind) {
    for (const auto& item : scene.items())
        if (item.kind == kind) return &item;
    return nullptr;
}

// The fill comes first. The 2-wide border is inset by half its width to {1, 1, 99, 39}, keeping
// the stroke inside the bounds. Its radius drops by the same 1, from 1 to 0.
TEST(FlexPaint, BorderLiesWhollyInsideTheBoundsOverTheFill) {
    mavo_ui::Scene scene;
    Surface surface;
    surface.radius = 1;
    surface.fill = Color::rgb8(10, 20, 30);
    surface.border = Border{2, Color::white()};
    Flex::paint_surface(scene, mavo_ui::Affine::identity(), {0, 0, 100, 40}, surface);

    ASSERT_EQ(scene.items().size(), 2u);
    const auto& fill = scene.items()[0];
    EXPECT_EQ(fill.kind, mavo_ui::Scene::Kind::Fill);
    EXPECT_EQ(fill.rect, (mavo_ui::Rect{0, 0, 100, 40}));
    EXPECT_EQ(fill.radius, 1);
    const auto& stroke = scene.items()[1];
    EXPECT_EQ(stroke.kind, mavo_ui::Scene::Kind::Stroke);
    EXPECT_EQ(stroke.rect, (mavo_ui::Rect{1, 1, 99, 39}));
    EXPECT_EQ(stroke.radius, 0);
    EXPECT_EQ(stroke.line_width, 2);
    EXPECT_EQ(stroke.join, mavo_ui::LineJoin::Round);
    EXPECT_EQ(stroke.cap, mavo_ui::LineCap::Round);
    EXPECT_EQ(stroke.miter_limit, 4);
}

// {100, 40, 0, 0} is first made {0, 0, 100, 40}, then inset by 4 / 2 = 2 to {2, 2, 98, 38}. Radius
// 10 becomes 8. With no fill, the stroke is the only item.
TEST(FlexPaint, InsideOutBoundsAreNormalisedBeforeTheBorderIsInset) {
    mavo_ui::Scene scene;
    Surface surface;
    surface.radius = 10;
    surface.border = Border{4, Color::white()};
    Flex::paint_surface(scene, mavo_ui::Affine::identity(), {100, 40, 0, 0}, surface);
    ASSERT_EQ(scene.items().size(), 1u);
    EXPECT_EQ(scene.items()[0].rect, (mavo_ui::Rect{2, 2, 98, 38}));
    EXPECT_EQ(scene.items()[0].radius, 8);
}

// The hover surface replaces the base fill only while hovered; press and focus leave it as it is.
TEST_F(FlexFixture, HoverSurfaceReplacesTheSurfaceWhileHovered) {
    Flex flex = button(queue);
    flex.surface = Surface{std::nullopt, 0, Color::rgb8(1, 1, 1)};
    flex.hover_surface = Surface{std::nullopt, 0, Color::rgb8(2, 2, 2)};
    frame(flex);
    auto painted_fill = [&] {
        mavo_ui::Scene scene;
        flex.draw(scene, mavo_ui::Affine::identity(), text, theme, ui::PaintCtx{});
        const auto* fill = first_of(scene, mavo_ui::Scene::Kind::Fill);
        return fill ? fill->color : Color::transparent();
    };
    EXPECT_EQ(painted_fill(), Color::rgb8(1, 1, 1));
    send(flex, move_to(5, 5));
    EXPECT_EQ(painted_fill(), Color::rgb8(2, 2, 2));
    send(flex, k_press);
    flex.set_focus(true);
    EXPECT_EQ(painted_fill(), Color::rgb8(2, 2, 2)) << "press and focus do not change the look";
}

// Non-floating children draw in order, the floating overlay last. The clip wraps everything and is
// balanced.
TEST_F(FlexFixture, ClipAndOverlayOrderWhenPainting) {
    auto log = new_log();
    Flex flex = Flex::column();
    flex.clip = true;
    flex.width = FlexSize::Px{100};
    flex.height = FlexSize::Px{100};
    Probe overlay("overlay", log);
    overlay.floating = true;
    flex = std::move(flex).child(Probe("a", log)).child(std::move(overlay)).child(Probe("b", log));
    frame(flex);
    mavo_ui::Scene scene;
    flex.draw(scene, mavo_ui::Affine::identity(), text, theme, ui::PaintCtx{});
    EXPECT_EQ(*log, (std::vector<std::string>{"a:draw", "b:draw", "overlay:draw"}));
    ASSERT_FALSE(scene.items().empty());
    EXPECT_EQ(scene.items().front().kind, mavo_ui::Scene::Kind::PushClip);
    EXPECT_EQ(scene.items().back().kind, mavo_ui::Scene::Kind::PopClip);
    EXPECT_EQ(scene.open_clips(), 0u);
}

// The first visible region starts at x = 100, where the box ends, so there is no overlap and the
// child is not drawn. The second region, from x = 5, overlaps and draws it.
TEST_F(FlexFixture, CulledContainerSkipsItsChildren) {
    auto log = new_log();
    Flex flex = Flex::column();
    flex.width = FlexSize::Px{100};
    flex.height = FlexSize::Px{100};
    flex = std::move(flex).child(Probe("a", log));
    frame(flex);
    mavo_ui::Scene scene;
    flex.draw_with_presence(scene, mavo_ui::Affine::identity(), text, theme,
                            ui::PresenceCtx::with_visible({100, 0, 200, 100}));
    EXPECT_TRUE(log->empty());
    flex.draw_with_presence(scene, mavo_ui::Affine::identity(), text, theme,
                            ui::PresenceCtx::with_visible({5, 0, 200, 100}));
    EXPECT_EQ(*log, std::vector<std::string>{"a:draw"});
}

}  // namespace
}  // namespace reko::widgets::testing
