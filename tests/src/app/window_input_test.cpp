// The application in the window's own frame loop, driven as a user drives it: the pointer, the
// wheel, clicks and keys, with what the window then shows and does.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/app/app_fixture.h"
#include "app/launch.h"
#include "platform/media/gst_setup.h"
#include "platform/ui/app.h"
#include "platform/ui/launch/frame_loop.h"
#include "platform/ui/widget/local_state.h"
#include "platform/ui/widget/text_input.h"
#include "sample/catalogue.h"
#include "tests/support/media/media_fixtures.h"
#include "widgets/flex.h"

namespace reko {
namespace {

using test_app::FakeFetch;
using test_app::make_app;
namespace ui = mavo_ui::widget;
using mavo_ui::Point;
using mavo_ui::Rect;

const ui::Widget* find_id(const ui::Widget& widget, std::string_view id) {
    if (widget.id() == id) return &widget;
    for (const auto& child : widget.children())
        if (child)
            if (const ui::Widget* found = find_id(*child, id)) return found;
    return nullptr;
}

void each_card(const ui::Widget& widget, const std::function<void(const widgets::Flex&)>& visit) {
    if (const auto* flex = dynamic_cast<const widgets::Flex*>(&widget);
        flex && flex->id() && flex->id()->starts_with("video_card_"))
        visit(*flex);
    for (const auto& child : widget.children())
        if (child) each_card(*child, visit);
}

// A window of 1280 × 800 at scale 1 around the application, run frame by frame.
struct Window {
    explicit Window(std::function<RekoApp(FakeFetch&)> make = [](FakeFetch& f) { return make_app(f); })
        : app(make(fetch)) {
        register_actions(host);
        frame();
    }

    void frame() {
        loop.run_frame(app, [](const mavo_ui::Scene&, std::span<const Rect>) {});
    }
    void send(ui::Event event, ui::Modifiers modifiers = {}) {
        loop.queue_input({std::move(event), modifiers});
        frame();
    }
    void move(Point at) { send(ui::PointerMoved{at}); }
    // A press and a release where the pointer already is: no move comes with them.
    void click() {
        send(ui::PointerButton{0, ui::ButtonState::Pressed});
        send(ui::PointerButton{0, ui::ButtonState::Released});
    }
    void click_at(Point at) {
        move(at);
        click();
    }
    void press(ui::NamedKey key) { send(ui::KeyEvent{key, ui::KeyState::Pressed, false}); }
    void type(const std::string& text) {
        for (char c : text) send(ui::KeyEvent{std::string(1, c), ui::KeyState::Pressed, false});
    }
    void run(std::vector<Intent> intents) {
        for (Intent& intent : intents) app.intents().push(std::move(intent));
        send(ui::Wheel{});
    }

    const ui::Widget& widget(std::string_view id) const {
        const ui::Widget* found = find_id(app, id);
        EXPECT_NE(found, nullptr) << id;
        static const widgets::Flex none = widgets::Flex::row();
        return found ? *found : none;
    }
    std::optional<std::string> card_at(Point at) const {
        std::optional<std::string> found;
        each_card(app, [&](const widgets::Flex& card) {
            if (card.bounds().contains(at) && app.viewport().contains(at)) found = std::string(*card.id());
        });
        return found;
    }
    std::vector<std::string> hovered_cards() const {
        std::vector<std::string> hovered;
        each_card(app, [&](const widgets::Flex& card) {
            if (card.is_hovered()) hovered.emplace_back(*card.id());
        });
        return hovered;
    }
    std::string search_text() const { return ui::local_state::get(*app.search_cell()); }
    // Frames one after another, as a window animating runs them, until the condition holds.
    bool frames_until(std::chrono::milliseconds patience, const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (frame(); !condition(); frame()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    FakeFetch fetch;
    RekoApp app;
    mavo_ui::app::App host{"org.example.window"};
    mavo::doc::Document doc;
    mavo_ui::launch::FrameLoop loop{host, doc, mavo_ui::theme::Theme::dark(), {1280, 800}, 1.0};
};

TEST(WindowInput, AfterAScrollHoverAndTheClickFollowTheCardUnderThePointer) {
    // The sample catalogue's Home is taller than the window.
    Window w([](FakeFetch& f) { return make_app(f, sample::catalogue()); });
    const auto first = std::string("video_card_") + sample::catalogue().videos.front().id;
    Point pointer = w.widget(first).bounds().center();
    w.move(pointer);
    ASSERT_EQ(w.hovered_cards(), std::vector<std::string>{first});

    // Scroll until another card, or none, is under the resting pointer.
    for (int i = 0; i < 10 && w.card_at(pointer) == first; ++i) w.send(ui::Wheel{0, -3});
    const std::optional<std::string> under = w.card_at(pointer);
    ASSERT_NE(under, first) << "the page did not scroll";
    EXPECT_EQ(w.hovered_cards(), under ? std::vector<std::string>{*under} : std::vector<std::string>{});

    w.click();
    if (under) {
        EXPECT_EQ(w.app.state().route, Route::watch(under->substr(std::string("video_card_").size())));
    } else {
        EXPECT_EQ(w.app.state().route, Route::home()) << "a click on what scrolled away opens nothing";
    }
}

// The queue button is bound to the shared queue's action, which changes the document after the
// frame's sync: the window runs the next frame at once, and that frame shows the change. The page
// it rebuilt syncs in one more frame, and then the window rests.
TEST(WindowInput, TheQueueButtonShowsItsNewStateInTheFrameRightAfterTheClick) {
    Window w;
    const std::string id = w.app.state().videos.at(1).id;
    w.run({Intent::OpenVideo{id}});
    const std::string button = "queue_btn_" + id;
    ASSERT_FALSE(w.app.state().is_queued(id));
    w.click_at(w.widget(button).bounds().center());
    ASSERT_TRUE(w.loop.wants_another_frame());
    w.frame();
    EXPECT_TRUE(w.app.state().is_queued(id));
    ASSERT_TRUE(w.loop.wants_another_frame()) << "the rebuilt page has not synced yet";
    w.frame();
    EXPECT_FALSE(w.loop.wants_another_frame());
}

TEST(WindowInput, HoverEndsWhenThePointerLeavesForTheRail) {
    Window w;
    const auto first = std::string("video_card_") + test_app::small_catalogue().videos.front().id;
    w.move(w.widget(first).bounds().center());
    ASSERT_FALSE(w.hovered_cards().empty());
    w.move({20, 400});
    EXPECT_TRUE(w.hovered_cards().empty());
}

TEST(WindowInput, TheSearchFieldKeepsTakingClicksAndTypingAfterEverySearch) {
    Window w;
    w.click_at(w.widget("search_input").bounds().center());
    w.type("lofi");
    w.press(ui::NamedKey::Enter);
    ASSERT_EQ(w.app.state().route, Route::search("lofi"));

    for (const std::string more : {"x", "y"}) {
        const std::string before = w.search_text();
        w.click();  // where the pointer rests, on the field of the rebuilt page
        w.type(more);
        EXPECT_EQ(w.search_text(), before + more);
        w.press(ui::NamedKey::Enter);
        EXPECT_EQ(w.app.state().route, Route::search(before + more));
    }
}

struct EnterCase {
    std::string name;
    std::function<RekoApp(FakeFetch&)> make;
    std::function<void(Window&)> focus;
    bool searches;
};

TEST(WindowInput, EnterSearchesUnlessAFocusedControlTakesIt) {
    const auto plain = [](FakeFetch& f) { return make_app(f); };
    const std::vector<EnterCase> cases = {
        {"the search field, focused at start", plain, [](Window&) {}, true},
        {"nothing focused", plain,
         [](Window& w) {
             // The empty middle of the top bar.
             const Rect field = w.widget("search_input").bounds();
             w.click_at({field.x1 + 150, field.center().y});
         },
         true},
        {"the palette's query", plain, [](Window& w) { w.send(ui::KeyEvent{std::string("k")}, {.ctrl = true}); },
         false},
        {"the pairing invite", [](FakeFetch& f) { return make_app(f).device_sync_demo(); },
         [](Window& w) {
             const Rect field = w.widget("grayjay_pairing_invite").bounds();
             ASSERT_TRUE(w.app.viewport().contains(field.center())) << "the demo shows the pairing block";
             w.click_at(field.center());
         },
         false},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.make);
        ASSERT_TRUE(ui::local_state::publish(*w.app.search_cell(), "jazz").published);
        const Route before = w.app.state().route;
        c.focus(w);
        w.press(ui::NamedKey::Enter);
        EXPECT_EQ(w.app.state().route, c.searches ? Route::search("jazz") : before);
    }
}

TEST(WindowInput, AnOpenedWatchPageTakesThePlayerKeysUntilTheFieldIsClicked) {
    Window w;
    w.app.player()->set_engine(media::engine::MediaEngine::new_synthesized());
    ASSERT_TRUE(w.app.player()->open("https://media.example/clip.mp4"));
    w.app.player()->play();
    ASSERT_TRUE(w.search_text().empty());
    // Opened without a click (as the palette or autoplay open it): the field had the focus.
    w.run({Intent::OpenVideo{"vid_2"}});
    ASSERT_EQ(w.app.state().route, Route::watch("vid_2"));
    ASSERT_TRUE(w.app.player()->is_playing());

    w.press(ui::NamedKey::Space);
    EXPECT_FALSE(w.app.player()->is_playing()) << "Space pauses";
    w.type("k");
    EXPECT_TRUE(w.app.player()->is_playing()) << "k plays";
    EXPECT_TRUE(w.search_text().empty());

    // Once the user clicks into the field, the keys type there.
    w.click_at(w.widget("search_input").bounds().center());
    w.press(ui::NamedKey::Space);
    w.type("k");
    EXPECT_EQ(w.search_text(), " k");
    EXPECT_TRUE(w.app.player()->is_playing());
}

// The first video of a run on the real media engine: GStreamer starts behind the window (reading
// or building its plugin registry takes from a tenth of a second to seconds), no frame waits for
// it, the watch page answers meanwhile, and the video plays once the engine is ready.
TEST(WindowInput, NoFrameWaitsForTheMediaEngineToStart) {
    // Each test runs in a process of its own and the clips are made by a program of their own:
    // nothing has started GStreamer, so the frames meet its start as the program's do.
    ASSERT_FALSE(media::engine::gstreamer_start_thread().has_value()) << "GStreamer started before the window";
    media_test::ClipServer server{{{"/clip.webm", media_test::moving_clip()}}};
    Window w([](FakeFetch& f) {
        RekoApp app = test_app::make_live_app(f);
        app.player()->set_engine(media_test::quiet_engine());
        return app;
    });
    const auto& player = *w.app.player();
    const std::string id = "vid_2";
    using media::engine::PlaybackState;
    using namespace std::chrono_literals;

    // The start's end stays hidden from the engine until the page has been used, however quick.
    media::engine::hold_gstreamer_start(true);
    w.run({Intent::OpenVideo{id}});
    ASSERT_TRUE(w.frames_until(10s, [&] {
        for (const FetchRequest& request : w.fetch.take_requests())
            if (request.kind == FetchKind::Stream && request.text == id) return true;
        return false;
    }));
    EXPECT_TRUE(media::engine::gstreamer_start_thread().has_value()) << "asking for a video starts the engine";
    w.fetch.send(worker_note::Stream{id, server.url("/clip.webm"), "720p", true});
    ASSERT_TRUE(w.frames_until(10s, [&] { return w.app.stream_video() == id; }));
    EXPECT_EQ(player.playback_state(), PlaybackState::Loading);
    EXPECT_TRUE(player.loading_to_play());
    EXPECT_TRUE(w.app.needs_animation_frame()) << "the wheel turns";

    // Space pauses what was about to play, and the pause holds through the start.
    w.press(ui::NamedKey::Space);
    EXPECT_FALSE(player.loading_to_play());
    (void)w.frames_until(200ms, [] { return false; });
    media::engine::hold_gstreamer_start(false);
    ASSERT_TRUE(w.frames_until(30s, [&] {
        return player.pictures_shown() > 0 && player.playback_state() == PlaybackState::Paused;
    })) << "the stream loads, paused as asked";
    w.press(ui::NamedKey::Space);
    const uint64_t shown = player.pictures_shown();
    ASSERT_TRUE(w.frames_until(30s, [&] { return player.pictures_shown() >= shown + 5 && player.is_playing(); }))
        << "and plays";

    const auto start_thread = media::engine::gstreamer_start_thread();
    ASSERT_TRUE(start_thread.has_value());
    EXPECT_NE(*start_thread, std::this_thread::get_id());
    EXPECT_EQ(media::engine::gstreamer_waits_on_this_thread(), 0u) << "a frame waited for GStreamer's start";
}

}  // namespace
}  // namespace reko
