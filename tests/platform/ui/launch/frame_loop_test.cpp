/*
 * Tests a frame loop that, each frame, syncs the widget tree, hands queued input to handle_event,
 * rebuilds and lays out when the structure is dirty, and draws and presents only what changed.
 * FrameLoopTest owns a 300 by 200 window at scale 2 and a ProbeWidget root that records each call
 * it gets, in order, so tests compare those lists. frame() runs one frame and keeps the damage
 * passed to present. Other tests cover when another frame is wanted, how reported damage is tidied
 * into device pixels, how control invocations are routed, when fonts load, and how long the loop
 * may sleep.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/doc/document.h"
#include "platform/ui/launch/damage.h"
#include "platform/ui/launch/frame_loop.h"
#include "probe_widget.h"

namespace {

using namespace std::chrono_literals;
using launch_test::ProbeWidget;
using mavo_ui::launch::FrameLoop;
using mavo_ui::launch::InputEvent;
using Calls = std::vector<std::string>;

class FrameLoopTest : public ::testing::Test {
public:
    mavo_ui::app::App app{"org.example.probe"};
    mavo::doc::Document document;
    // Viewport 300 by 200 at scale 2.0; later tests check the root's rect and each event's scale
    // against these numbers.
    FrameLoop loop{app, document, mavo_ui::theme::Theme::dark(), {300, 200}, 2.0};
    ProbeWidget root;
    int presented = 0;
    std::vector<mavo_ui::Rect> last_damage;

    bool frame() {
        // Returns what run_frame returns, which the tests treat as whether the frame was
        // presented. The present callback stores the damage and logs present among the root's
        // calls, so its place in the order can be checked.
        return loop.run_frame(root, [this](const mavo_ui::Scene& scene, std::span<const mavo_ui::Rect> damage) {
            last_damage.assign(damage.begin(), damage.end());
            root.calls.push_back("present");
            ++presented;
            EXPECT_FALSE(scene.items().empty());
        });
    }
    // Hands back the calls so far and clears them, so each check sees only the calls made since
    // the last take.
    Calls take_calls() { return std::exchange(root.calls, {}); }
};

InputEvent key(mavo_ui::widget::NamedKey k) { return {mavo_ui::widget::KeyEvent{k}, {}}; }

TEST_F(FrameLoopTest, TheFirstFrameBuildsLaysOutDrawsAndPresentsInOrder) {
    EXPECT_TRUE(frame());
    // present falls between draw and mark_drawn, and the first frame always presents.
    EXPECT_EQ(take_calls(),
              (Calls{"sync", "take_structure_dirty", "build_layout", "apply_layout", "draw", "present", "mark_drawn"}));
    // The root fills the window.
    EXPECT_EQ(root.rect, (mavo_ui::Rect{0, 0, 300, 200}));
}

TEST_F(FrameLoopTest, InputGoesThroughHandleEventBeforeTheRebuildItCauses) {
    ASSERT_TRUE(frame());
    // Clears the first frame's calls, so only this frame's calls are compared.
    take_calls();
    loop.queue_input(key(mavo_ui::widget::NamedKey::Enter));
    loop.queue_input({mavo_ui::widget::PointerMoved{{40, 60}}, {}});
    root.structure_dirty = true;  // as if the input changed the model
    root.fill = mavo_ui::Color::black();
    EXPECT_TRUE(frame());
    // After the new layout the pointer is moved to where it rests, for what is now under it.
    EXPECT_EQ(take_calls(), (Calls{"sync", "handle_event", "handle_event", "take_structure_dirty", "build_layout",
                                   "apply_layout", "handle_event", "draw", "present", "mark_drawn"}));
    ASSERT_EQ(root.events.size(), 3u);
    EXPECT_TRUE(std::get<mavo_ui::widget::KeyEvent>(root.events[0]).is_named(mavo_ui::widget::NamedKey::Enter));
    EXPECT_EQ(std::get<mavo_ui::widget::PointerMoved>(root.events[2]).position, (mavo_ui::Point{40, 60}));
    // Every event carries the loop's 2.0 scale, and each handler saw the document.
    EXPECT_EQ(root.event_scales, (std::vector<double>{2.0, 2.0, 2.0}));
    EXPECT_EQ(root.event_had_document, (std::vector<bool>{true, true, true}));
    // The frame leaves the input queue empty.
    EXPECT_EQ(loop.queued_input(), 0u);
}

TEST_F(FrameLoopTest, WhenContentMovesUnderARestingPointerItIsHitTestedAgain) {
    using mavo_ui::widget::PointerMoved;
    ASSERT_TRUE(frame());
    loop.queue_input({mavo_ui::widget::Wheel{0, -3}, {}});
    frame();
    // No pointer position is known yet, so the wheel event brings no replayed move.
    EXPECT_EQ(root.events.size(), 1u) << "no pointer seen yet: nothing to move";

    loop.queue_input({PointerMoved{{40, 60}}, {}});
    frame();
    EXPECT_EQ(root.events.size(), 2u) << "a move alone moves no content";

    struct Case {
        std::string name;
        std::optional<InputEvent> input;
        bool rebuild;
        bool hit_again;
    };
    // A wheel or a click may move content, and so may a rebuild without input; a quiet frame must
    // not send the pointer again.
    const std::vector<Case> cases = {
        {"a wheel scroll", InputEvent{mavo_ui::widget::Wheel{0, -3}, {}}, false, true},
        {"a click", InputEvent{mavo_ui::widget::PointerButton{0, mavo_ui::widget::ButtonState::Pressed}, {}}, false,
         true},
        {"a new page without input", std::nullopt, true, true},
        {"a quiet frame", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        root.events.clear();
        if (c.input) loop.queue_input(*c.input);
        root.structure_dirty = c.rebuild;
        frame();
        // Expected count: the queued input, if any, plus one replayed PointerMoved when content
        // may have moved.
        const size_t sent = c.input ? 1 : 0;
        ASSERT_EQ(root.events.size(), sent + (c.hit_again ? 1 : 0)) << c.name;
        if (c.hit_again) {
            // The replay reuses the position of the earlier move, 40,60.
            EXPECT_EQ(std::get<PointerMoved>(root.events.back()).position, (mavo_ui::Point{40, 60})) << c.name;
        }
    }
}

TEST_F(FrameLoopTest, InputQueuedBeforeTheFirstBuildIsDeliveredAfterIt) {
    loop.queue_input(key(mavo_ui::widget::NamedKey::Escape));
    ASSERT_TRUE(frame());
    // The first frame builds the tree, so input queued before it is held back rather than sent to
    // a tree that has no layout yet.
    EXPECT_TRUE(root.events.empty());
    take_calls();
    frame();
    // The held event is delivered on the next frame.
    EXPECT_EQ(root.events.size(), 1u);
}

// Widgets of a new tree first sync in the frame after the one that built them (an image widget
// asks for its picture there, at the size it was laid out at): that frame comes at once, not
// whenever the next event does.
TEST_F(FrameLoopTest, AFrameThatBuildsANewTreeIsFollowedAtOnceByOneThatSyncsIt) {
    ASSERT_TRUE(frame());
    // The first frame built a tree, so the loop wants a second frame at once.
    EXPECT_TRUE(loop.wants_another_frame());
    take_calls();
    frame();
    // The follow-up frame starts with sync, where the new widgets catch up.
    EXPECT_EQ(take_calls().front(), "sync");
    EXPECT_FALSE(loop.wants_another_frame()) << "a quiet frame asks for no other";

    root.structure_dirty = true;
    frame();
    EXPECT_TRUE(loop.wants_another_frame()) << "a rebuild asks again";
    frame();
    EXPECT_FALSE(loop.wants_another_frame());
}

TEST_F(FrameLoopTest, AQuietFrameNeitherRebuildsNorDraws) {
    ASSERT_TRUE(frame());
    take_calls();
    // Returns false: no draw, present or mark_drawn takes place, but sync and apply_layout still
    // run.
    EXPECT_FALSE(frame());
    EXPECT_EQ(take_calls(), (Calls{"sync", "take_structure_dirty", "apply_layout"}));
    // Only the first frame was presented.
    EXPECT_EQ(presented, 1);
}

TEST_F(FrameLoopTest, DrawsAgainOnlyForTheReasonsThatNeedIt) {
    struct Case {
        const char* name;
        std::function<void(FrameLoopTest&)> cause;
        bool drawn;
    };
    // Animation alone does not draw here, and a resize to the current viewport and scale counts as
    // no change.
    const Case cases[] = {
        {"nothing", [](FrameLoopTest&) {}, false},
        {"widget needs a redraw", [](FrameLoopTest& t) { t.root.redraw = true; }, true},
        {"structure changed", [](FrameLoopTest& t) { t.root.structure_dirty = true; }, true},
        {"window uncovered", [](FrameLoopTest& t) { t.loop.request_redraw(); }, true},
        {"window resized",
         [](FrameLoopTest& t) {
             t.loop.resize({320, 240}, 1.0);
         },
         true},
        {"resized to the same size", [](FrameLoopTest& t) { t.loop.resize(t.loop.viewport(), t.loop.scale()); }, false},
        {"animation alone", [](FrameLoopTest& t) { t.root.animate = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameLoopTest& t = *this;
        // Each case starts from a settled loop: animation is off, and two frames run so that
        // whatever the previous case left is drawn.
        root.animate = false;
        (void)frame();
        (void)frame();  // settled
        c.cause(t);
        EXPECT_EQ(frame(), c.drawn);
    }
}

// At scale 2 a damaged rectangle grows by the 1 px margin and snaps out to half pixels. A new
// tree or a new layout draws the whole picture and presents where it differs from the last.
TEST_F(FrameLoopTest, RepaintsOnlyWhatTheRootReportsUnlessTheWholeWindowChanged) {
    const mavo_ui::Rect window{0, 0, 300, 200};
    struct Case {
        const char* name;
        std::function<void(FrameLoopTest&)> cause;
        std::vector<mavo_ui::Rect> presented;
        // What was drawn; the box around what is presented unless given.
        std::optional<mavo_ui::Rect> drawn = std::nullopt;
    };
    const Case cases[] = {
        {"a hover",
         [](FrameLoopTest& t) {
             // Worked example: x0 10.25 minus the 1 px margin is 9.25, which snaps out on the
             // half-pixel grid to 9. y0 20 becomes 19, x1 50 becomes 51 and y1 40 becomes 41.
             t.root.damage = {{{10.25, 20, 50, 40}}};
         },
         {{9, 19, 51, 41}}},
        {"two rectangles apart",
         [](FrameLoopTest& t) {
             t.root.damage = {{{10, 10, 20, 20}, {100, 100, 120, 110}}};
         },
         {{9, 9, 21, 21}, {99, 99, 121, 111}}},
        {"two that overlap are one",
         [](FrameLoopTest& t) {
             // With margins they span 9..31 and 19..41; they overlap, so they merge to 9..41.
             t.root.damage = {{{10, 10, 30, 30}, {20, 20, 40, 40}}};
         },
         {{9, 9, 41, 41}}},
        {"partly outside is cut to the window",
         [](FrameLoopTest& t) {
             // Grown to 279..401 by 189..301, then cut to the 300 by 200 window.
             t.root.damage = {{{280, 190, 400, 300}}};
         },
         {{279, 189, 300, 200}}},
        {"structure changed, one mark moved",
         [](FrameLoopTest& t) {
             t.root.damage = {{{10, 10, 20, 20}}};
             t.root.structure_dirty = true;
             // Marks stand for what the root draws. A rebuild draws the whole window, but only the
             // mark that differs from the last picture is presented, and the reported damage is
             // ignored.
             t.root.marks = {{40, 40, 60, 60}};
         },
         {{39, 39, 61, 61}},
         window},
        {"structure changed, the same look",
         [](FrameLoopTest& t) {
             t.root.damage = {{{10, 10, 20, 20}}};
             // No mark changed, so the new picture matches the last one. Nothing is presented and
             // the frame returns false, though the whole window was drawn.
             t.root.structure_dirty = true;
         },
         {},
         window},
        {"layout solved, two marks apart changed",
         [](FrameLoopTest& t) {
             t.root.damage = {{{10, 10, 20, 20}}};
             t.root.measure = true;
             // With margins the marks are 39..61 and 199..211. Under a new layout they are
             // presented as one bounding box, 39..211 by 39..111.
             t.root.marks = {{40, 40, 60, 60}, {200, 100, 210, 110}};
         },
         {{39, 39, 211, 111}},
         window},
        {"structure changed after a hover was painted over the last whole picture",
         [](FrameLoopTest& t) {
             t.root.damage = {{{100, 150, 120, 160}}};
             (void)t.frame();
             t.root.structure_dirty = true;
             t.root.marks = {{40, 40, 60, 60}};
         },
         // The hover's repainted box counts again, with one more margin.
         {{98, 148, 122, 162}, {39, 39, 61, 61}},
         window},
        {"window uncovered",
         [](FrameLoopTest& t) {
             t.root.damage = {{{10, 10, 20, 20}}};
             // A redraw request presents the whole window, whatever damage was reported.
             t.loop.request_redraw();
         },
         {window}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.damage.reset();
        root.measure = false;
        root.marks.clear();
        // Each case starts from the same fully drawn picture, with no damage left over.
        loop.request_redraw();
        (void)frame();
        (void)frame();  // settled
        last_damage.clear();
        // Setting redraw makes the frame draw; the cause then decides what damage is reported.
        root.redraw = true;
        c.cause(*this);
        // Cleared again, because a cause may run a frame of its own.
        last_damage.clear();
        EXPECT_EQ(frame(), !c.presented.empty());
        EXPECT_EQ(last_damage, c.presented);
        // Widgets wholly outside the damage are not drawn.
        ASSERT_TRUE(root.drawn_visible);
        // drawn_visible is the clip given to draw; by default it is the bounds of the presented
        // rectangles.
        EXPECT_EQ(*root.drawn_visible, c.drawn.value_or(mavo_ui::launch::damage_bounds(c.presented)));
    }
}

TEST_F(FrameLoopTest, AChangeOutsideTheWindowIsMarkedDrawnWithoutPresenting) {
    ASSERT_TRUE(frame());
    // Damage lying entirely to the right of the 300 px window.
    root.damage = {{{400, 10, 500, 50}}};
    root.redraw = true;
    take_calls();
    EXPECT_FALSE(frame());
    // No draw or present takes place, but mark_drawn still runs so the root stops asking.
    EXPECT_EQ(take_calls(), (Calls{"sync", "take_structure_dirty", "apply_layout", "mark_drawn"}));
    EXPECT_FALSE(root.redraw) << "no busy loop on a change nobody can see";
    EXPECT_EQ(presented, 1);
}

TEST(TidyDamage, MergesCutsAndSnapsToDevicePixels) {
    using mavo_ui::Rect;
    const Rect window{0, 0, 300, 200};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Rect> many;
    // Twenty 5×5 squares, 10 apart. With margins each spans 10i−1..10i+6, so none touch, yet there
    // are too many: they become one box, −1..196 by −1..6, cut to 0..196 by 0..6.
    for (int i = 0; i < 20; ++i) many.push_back(Rect::from_xywh(i * 10, 0, 5, 5));
    struct Case {
        const char* name;
        std::vector<Rect> reported;
        double scale;
        std::vector<Rect> expected;
    };
    // At scale 1.5: 10.2 − 1 = 9.2, times 1.5 is 13.8, floored to 13, giving 13/1.5. 20.2 + 1 =
    // 21.2, times 1.5 is 31.8, raised to 32, giving 32/1.5. In the chain case the first two boxes,
    // −1..11 and 39..51, touch only through the third, 9..41, so the expected single box needs
    // merging to continue after a merge.
    const Case cases[] = {
        {"nothing", {}, 1.0, {}},
        {"snapped out at 1.5", {{10.2, 10.2, 20.2, 20.2}}, 1.5, {{13.0 / 1.5, 13.0 / 1.5, 32.0 / 1.5, 32.0 / 1.5}}},
        {"edges given the wrong way round", {{20, 20, 10, 10}}, 1.0, {{9, 9, 21, 21}}},
        {"a chain merges into one", {{0, 0, 10, 10}, {40, 0, 50, 10}, {10, 0, 40, 10}}, 1.0, {{0, 0, 51, 11}}},
        {"wholly outside", {{-50, -50, -10, -10}, {301, 0, 310, 10}}, 1.0, {}},
        {"not a number", {{nan, 0, 10, 10}}, 1.0, {}},
        {"too many become one", many, 1.0, {{0, 0, 196, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A box that only reaches the window edge, such as 301..310 grown to 300..311, has no
        // width once cut, and is dropped.
        const auto tidy = mavo_ui::launch::tidy_damage(c.reported, window, c.scale);
        ASSERT_EQ(tidy.size(), c.expected.size());
        for (size_t i = 0; i < tidy.size(); ++i) {
            // Compared within 1e-9 because snapped edges such as 13/1.5 are not exact in binary.
            EXPECT_NEAR(tidy[i].x0, c.expected[i].x0, 1e-9);
            EXPECT_NEAR(tidy[i].y0, c.expected[i].y0, 1e-9);
            EXPECT_NEAR(tidy[i].x1, c.expected[i].x1, 1e-9);
            EXPECT_NEAR(tidy[i].y1, c.expected[i].y1, 1e-9);
        }
    }
}

TEST_F(FrameLoopTest, AResizeLaysTheRootOutAtTheNewSize) {
    ASSERT_TRUE(frame());
    // The scale drops from 2.0 to 1.5 along with the size.
    loop.resize({640, 480}, 1.5);
    ASSERT_TRUE(frame());
    EXPECT_EQ(root.rect, (mavo_ui::Rect{0, 0, 640, 480}));
    loop.queue_input(key(mavo_ui::widget::NamedKey::Tab));
    frame();
    // Events handled after the resize carry the new scale.
    EXPECT_EQ(root.event_scales.back(), 1.5);
}

TEST_F(FrameLoopTest, ControlInvocationsGoToTheTreeOrToTheDocumentByKind) {
    struct Applied {
        int count = 0;
    };
    auto applied = std::make_shared<Applied>();
    // An action whose apply only counts, through a shared counter, how often the document route
    // ran it.
    class Marker : public mavo_actions::TypedAction {
    public:
        explicit Marker(std::shared_ptr<Applied> a) : applied_(std::move(a)) {}
        std::string_view kind() const override { return "probe.action"; }
        mavo::json::Json to_json() const override { return "Mark"; }
        std::string debug() const override { return "Mark"; }
        mavo::Result<void, mavo_actions::ActionError> apply(mavo::doc::Document&) const override {
            ++applied_->count;
            return mavo::Ok{};
        }
        bool marker() const override { return false; }

    private:
        std::shared_ptr<Applied> applied_;
    };
    // The decoder ignores its string argument, and each decode returns a new Marker.
    app.action_registry_mut().register_typed_action(
        "probe.action",
        [applied](
            std::string_view) -> mavo::Result<std::unique_ptr<mavo_actions::TypedAction>, mavo_actions::ActionError> {
            return std::unique_ptr<mavo_actions::TypedAction>(std::make_unique<Marker>(applied));
        });

    auto invocation = [](std::string kind, std::string json) {
        mavo_ui::widget::ControlInvocation i;
        i.action = {std::move(kind), std::move(json)};
        return i;
    };
    ASSERT_TRUE(frame());
    frame();
    EXPECT_FALSE(loop.wants_another_frame());
    // probe.operation and probe.operation.more are expected to reach the tree as performed
    // operations, and probe.action to be applied to the document. probe.operationx shares only the
    // letters, so it is neither.
    root.invocations = {invocation("probe.operation", "\"Play\""), invocation("probe.action", "\"Mark\""),
                        invocation("probe.operation.more", "{}"), invocation("probe.operationx", "{}")};
    // Captures log events during the next frame, so the warning for the unknown kind can be
    // checked.
    mavo::log::Capture log;
    frame();
    // The root synced before they ran: the next frame is due at once, and one is enough.
    EXPECT_TRUE(loop.wants_another_frame());
    frame();
    EXPECT_FALSE(loop.wants_another_frame());
    EXPECT_EQ(root.performed, (std::vector<std::string>{"probe.operation \"Play\"", "probe.operation.more {}"}));
    EXPECT_EQ(applied->count, 1);
    // Every invocation is taken from the root, whether or not it was handled.
    EXPECT_TRUE(root.invocations.empty());
    // A kind nobody decodes is reported, not performed.
    bool reported = false;
    for (const auto& e : log.events()) reported |= e.level == mavo::log::Level::Warn;
    EXPECT_TRUE(reported);
}

// The pages' fonts would compete with the first frame for the machine: they are loaded only once
// a frame has reached the window, and taken by a frame of their own.
TEST_F(FrameLoopTest, LoadsThePagesFontsOnceAFrameHasReachedTheWindow) {
    using Warmth = mavo_ui::TextRenderer::Warmth;
    // Two sizes and weights to load once the first frame has been presented.
    loop.warm_fonts_after_first_frame({{13, mavo_ui::FontWeight::Regular}, {22, mavo_ui::FontWeight::Semibold}});
    std::optional<Warmth> while_presenting;
    ASSERT_TRUE(loop.run_frame(root, [&](const mavo_ui::Scene&, std::span<const mavo_ui::Rect>) {
        // Read inside the present callback, while the first frame is reaching the window.
        while_presenting = loop.text().font_warmth();
    }));
    EXPECT_EQ(while_presenting, Warmth::Cold);
    // Loading has begun by the time run_frame returns.
    EXPECT_EQ(loop.text().font_warmth(), Warmth::Warming);

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Frames keep running during the wait, so the loaded fonts can be taken in by a frame; the
    // wait gives up after 60 s.
    while (loop.text().font_warmth() != Warmth::Warm && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
        frame();
    }
    EXPECT_EQ(loop.text().font_warmth(), Warmth::Warm);
}

// Nothing polls: without an animation, an owed redraw, news left for the next frame or a deadline
// the loop waits for an event however long that takes.
TEST(FrameLoopWait, SleepsOnlyAsLongAsTheRootAllows) {
    // One fixed now for all cases, so each deadline is an exact offset.
    const auto now = mavo_ui::widget::Clock::now();
    struct Case {
        const char* name;
        bool animate, redraw, idle_sync;
        std::optional<std::chrono::milliseconds> deadline_in;
        std::optional<std::chrono::milliseconds> expected;
    };
    // 16 ms is the wait whenever anything needs another frame. A nearer deadline shortens it and a
    // later one does not lengthen it; a passed deadline gives 0, and nullopt means wait for input.
    const Case cases[] = {
        {"idle window sleeps until input", false, false, false, std::nullopt, std::nullopt},
        {"animation", true, false, false, std::nullopt, 16ms},
        {"redraw still wanted", false, true, false, std::nullopt, 16ms},
        {"news left for the next frame", false, false, true, std::nullopt, 16ms},
        {"deadline alone", false, false, false, 1000ms, 1000ms},
        {"nearer deadline shortens the display frame", true, false, false, 5ms, 5ms},
        {"later deadline does not lengthen it", false, false, true, 500ms, 16ms},
        {"passed deadline wakes at once", false, false, false, -20ms, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWidget root;
        root.animate = c.animate;
        root.redraw = c.redraw;
        root.idle_sync = c.idle_sync;
        if (c.deadline_in) root.deadline = now + *c.deadline_in;
        EXPECT_EQ(mavo_ui::launch::wait_timeout(root, now), c.expected);
    }
}

}  // namespace
