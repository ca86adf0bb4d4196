// Scrolling moves content without a new layout solve, keeps its offset across rebuilds and
// only lets the pointer reach what is shown.

#include <map>

#include <gtest/gtest.h>

#include "platform/ui/widget/scrollable.h"
#include "platform/ui/widget/state.h"
#include "platform/ui/widget/text.h"
#include "tests/support/ui/frame_fixture.h"
#include "tests/support/ui/probe_widget.h"

namespace mavo_ui::widget::testing {
namespace {

using scrollable::OffsetCell;
using scrollable::Scrollable;
using scrollable::ScrollOffset;
using scrollable::ScrollSettings;

// Each wheel line moves 24 on either axis, so a wheel of -3 lines scrolls the content down by 3 ×
// 24 = 72 and +1 line brings it back by 24.
ScrollSettings plain_settings() {
    ScrollSettings settings;
    settings.vertical.line_length = 24;
    settings.horizontal.line_length = 24;
    return settings;
}

// A 300-wide page 1000 high holding a text, inside a scroll view of the whole 400 × 300 window.
struct ScrollFixture : FrameFixture {
    // Shared with the page probe, so a test can see from its entries which events reached the
    // page.
    EventLog log = new_log();
    // These point into the view that make_view built last; each call replaces them, so after a
    // rebuild they name the new view's page and text.
    Probe* page = nullptr;
    text::Text* label = nullptr;

    // Builds the 300 × 1000 page already laid out (layout_dirty false), adds the text and wraps
    // both in a view; an offset cell is attached only when one is given, otherwise the view keeps
    // its offset itself.
    std::unique_ptr<Scrollable> make_view(ScrollSettings settings = plain_settings(), OffsetCell cell = nullptr) {
        auto content = std::make_unique<Probe>("page", log);
        content->width = 300;
        content->height = 1000;
        content->layout_dirty = false;
        auto words = std::make_unique<text::Text>("Scrolled text", 14);
        label = words.get();
        content->add(std::move(words));
        page = content.get();
        auto view = std::make_unique<Scrollable>(Scrollable::with_child(std::move(content), settings));
        // with_persisted_offset takes the view as an rvalue, so the held view is moved out and the
        // result is put back in its place.
        if (cell) *view = std::move(*view).with_persisted_offset(std::move(cell));
        return view;
    }
};

TEST_F(ScrollFixture, WheelMovesContentWithoutAskingForMeasure) {
    auto view = make_view();
    frame(*view);
    EXPECT_FALSE(view->layout_needs_measure());
    // Read before scrolling, so the text's later move can be checked against the page's.
    const double text_top = label->bounds().y0;
    // Clears the drawn state, so the wheel below is what sets needs_redraw.
    view->mark_drawn();

    send(*view, Wheel{0, -3});
    EXPECT_EQ(view->offset(), (ScrollOffset{0, 72}));
    EXPECT_TRUE(view->needs_redraw());
    EXPECT_FALSE(view->layout_needs_measure());

    // The next frame only repositions: no solve, and everything moves by the offset.
    const int measured = page->measured;
    // measured counts the solves the page has had; an unchanged count shows that apply only moved
    // things.
    state.apply(*view);
    EXPECT_EQ(page->measured, measured);
    EXPECT_DOUBLE_EQ(page->bounds().y0, -72);
    EXPECT_DOUBLE_EQ(label->bounds().y0, text_top - 72);
}

TEST_F(ScrollFixture, DamageIsWhatShowsOfTheChildUntilTheViewScrolls) {
    auto view = make_view();
    frame(*view);
    // After a drawn frame nothing is dirty, so no damage is reported.
    view->mark_drawn();
    std::vector<Rect> damage;
    view->collect_damage(damage);
    EXPECT_TRUE(damage.empty());

    // The page changed: it reaches far below the viewport, which is all that can be repainted.
    page->redraw = true;
    view->collect_damage(damage);
    // The 300 × 1000 page clipped to the 300-high viewport gives 0 to 300 on both axes.
    EXPECT_EQ(damage, (std::vector<Rect>{{0, 0, 300, 300}}));

    page->redraw = false;
    send(*view, Wheel{0, -3});
    damage.clear();
    view->collect_damage(damage);
    // A scroll moves every visible pixel, so the whole view is damaged although the page itself
    // did not change.
    EXPECT_EQ(damage, (std::vector<Rect>{view->bounds()}));
}

TEST_F(ScrollFixture, OffsetStaysWithinTheContent) {
    struct Case {
        const char* name;
        std::vector<float> wheel_lines;
        float max_step;
        float want;
    };
    // The page can scroll 1000 − 300 = 700 at most, and one line back from there gives 700 − 24 =
    // 676. A max_step of 0.5 caps one wheel event at half the 300 viewport, 150, while with 0 the
    // 100 lines run to the end.
    const Case cases[] = {
        {"up from the top", {3}, 0, 0},
        {"down past the end", {-100}, 0, 700},
        {"back up after the end", {-100, 1}, 0, 676},
        {"limited to half the viewport", {-100}, 0.5f, 150},
    };
    for (const auto& c : cases) {
        ScrollSettings settings = plain_settings();
        settings.vertical.max_step = c.max_step;
        auto view = make_view(settings);
        frame(*view);
        // Events are sent one at a time, so the +1 line in the third case starts from the clamped
        // 700.
        for (float lines : c.wheel_lines) send(*view, Wheel{0, lines});
        EXPECT_FLOAT_EQ(view->offset().y, c.want) << c.name;
    }
}

TEST_F(ScrollFixture, WheelDistanceUsesTheWheelFactor) {
    ScrollSettings settings = plain_settings();
    // Two lines × 24 × 0.5 = 24.
    settings.wheel_factor = 0.5f;
    auto view = make_view(settings);
    frame(*view);
    send(*view, Wheel{0, -2});
    EXPECT_FLOAT_EQ(view->offset().y, 24);
}

TEST_F(ScrollFixture, PersistedOffsetSurvivesRebuildsPerKey) {
    std::map<std::string, OffsetCell> offsets;
    // Each key's cell is created once, so views built for the same key share one ScrollOffset.
    auto cell_for = [&](const std::string& key) {
        auto& cell = offsets[key];
        if (!cell) cell = std::make_shared<ScrollOffset>();
        return cell;
    };

    auto home = make_view(plain_settings(), cell_for("home"));
    frame(*home);
    send(*home, Wheel{0, -3});
    // The offset is written through to the shared cell as soon as the view scrolls.
    EXPECT_FLOAT_EQ(offsets["home"]->y, 72);

    auto other = make_view(plain_settings(), cell_for("search:Jazz"));
    frame(*other);
    // A new key starts at zero, untouched by the home view's 72.
    EXPECT_FLOAT_EQ(other->offset().y, 0);
    send(*other, Wheel{0, -1});

    auto home_again = make_view(plain_settings(), cell_for("home"));
    frame(*home_again);
    // The rebuilt view reads 72 from the cell and places its page at -72 in its first frame; page
    // now names this view's page.
    EXPECT_FLOAT_EQ(home_again->offset().y, 72);
    EXPECT_DOUBLE_EQ(page->bounds().y0, -72);
    // The search view's single line, 24, stayed in its own cell.
    EXPECT_FLOAT_EQ(offsets["search:Jazz"]->y, 24);
}

TEST_F(ScrollFixture, StoredOffsetBeyondShortContentIsKeptUntilTheUserScrolls) {
    auto cell = std::make_shared<ScrollOffset>(ScrollOffset{0, 5000});
    auto view = make_view(plain_settings(), cell);
    frame(*view);
    // The shown offset is clamped to the 700 this page allows, while the stored 5000 is left as it
    // was.
    EXPECT_FLOAT_EQ(view->offset().y, 700);
    EXPECT_FLOAT_EQ(cell->y, 5000);
    send(*view, Wheel{0, 1});
    // A user scroll writes back from the clamped value: 700 − 24 = 676.
    EXPECT_FLOAT_EQ(cell->y, 676);
}

TEST_F(ScrollFixture, ViewTakesTheRoomLeftInAColumnNotItsContentHeight) {
    Probe column("column");
    column.width = 400;
    column.height = 300;
    column.direction = layout::FlexDirection::Column;
    column.layout_dirty = false;
    auto bar = std::make_unique<Probe>("bar");
    bar->height = 50;
    column.add(std::move(bar)).add(make_view());
    auto* view = static_cast<Scrollable*>(column.kids.back().get());
    frame(column);
    // The bar takes 50 of the 300, leaving the view 250 high starting at y 50.
    EXPECT_EQ(view->bounds(), (Rect{0, 50, 400, 300}));
    send(column, Wheel{0, -100});
    // The limit follows the viewport, not the page: 1000 − 250 = 750.
    EXPECT_FLOAT_EQ(view->offset().y, 750);
}

TEST_F(ScrollFixture, PointerEventsOutsideTheViewportDoNotReachTheContent) {
    // A 100-wide bar beside the scroll view: the view covers x 100 to 400.
    Probe root("root", log);
    root.width = 400;
    root.height = 300;
    root.layout_dirty = false;
    auto bar = std::make_unique<Probe>("bar", log);
    bar->width = 100;
    bar->height = 300;
    root.add(std::move(bar)).add(make_view());
    auto* view = static_cast<Scrollable*>(root.kids.back().get());
    frame(root);
    ASSERT_DOUBLE_EQ(view->bounds().x0, 100);

    struct Step {
        const char* name;
        Event event;
        double scale;
        bool reaches_page;
    };
    // Each step is sent on its own with the log cleared. A press before any move reaches nothing,
    // the key reaches the page whatever the pointer does, the move to y 300 on the view's edge
    // still reaches it once, and the move further out does not.
    const Step steps[] = {
        {"press before the pointer was seen", PointerButton{0, ButtonState::Pressed}, 1, false},
        {"move over the bar", PointerMoved{{50, 50}}, 1, false},
        {"press over the bar", PointerButton{0, ButtonState::Pressed}, 1, false},
        {"wheel over the bar", Wheel{0, -3}, 1, false},
        {"key", KeyEvent{NamedKey::Enter}, 1, true},
        {"move into the view at scale 2", PointerMoved{{300, 100}}, 2, true},
        {"release in the view", PointerButton{0, ButtonState::Released}, 1, true},
        // Once, so that what was under the pointer knows it no longer is (hover ends).
        {"move out of the view's bottom", PointerMoved{{200, 300}}, 1, true},
        {"move on outside", PointerMoved{{200, 320}}, 1, false},
    };
    for (const auto& step : steps) {
        log->clear();
        send(root, step.event, step.scale);
        // The page probe's entries begin with its name, page.
        const bool reached = std::find_if(log->begin(), log->end(), [](const std::string& entry) {
                                 return entry.starts_with("page:");
                             }) != log->end();
        EXPECT_EQ(reached, step.reaches_page) << step.name;
    }
    EXPECT_FLOAT_EQ(view->offset().y, 0) << "the wheel over the bar scrolled the view";
}

TEST_F(ScrollFixture, ThumbIsDrawnOnlyWithAGutterAndSomethingToScroll) {
    // Runs once without a gutter and once with a 14-wide one; in both the page is taller than the
    // view.
    for (float gutter : {0.0f, 14.0f}) {
        ScrollSettings settings = plain_settings();
        settings.scrollbar_width = gutter;
        auto view = make_view(settings);
        frame(*view);
        Scene scene;
        view->draw(scene, Affine::identity(), text, theme, PresenceCtx::empty());
        // The thumb is found as a fill whose right edge lies at 396; only the case with a gutter
        // may have one.
        const bool thumb = std::any_of(scene.items().begin(), scene.items().end(), [](const Scene::Item& item) {
            return item.kind == Scene::Kind::Fill && item.rect.x1 == 396;
        });
        EXPECT_EQ(thumb, gutter > 0) << gutter;
    }
}

}  // namespace
}  // namespace mavo_ui::widget::testing
