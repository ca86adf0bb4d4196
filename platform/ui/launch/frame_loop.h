#pragma once
// One window's frames, without the window: the fixed order in which the root widget is synced,
// given its input, rebuilt, laid out, drawn and told it was drawn, and how long the loop may
// sleep afterwards. The window layer feeds it input and presents what it draws.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/draw/font_warmer.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/widget/state.h"
#include "platform/ui/widget/widget.h"

namespace mavo::doc {
class Document;
}

namespace mavo_ui::launch {

// Between frames the loop sleeps until an event arrives: input, or news that a producer (a
// worker's note, a decoded picture, a loaded image, a device's update) posts through the wake
// handle. Only what moves without news keeps a timer: an animation in progress, a redraw still
// owed after a frame, news left waiting for a later frame (needs_idle_sync), each of them the
// next display frame; and a widget's wake deadline, which can only shorten the wait.
inline constexpr std::chrono::milliseconds k_display_frame{16};

// How long the loop may wait for an event before the next frame; none means until one arrives.
std::optional<std::chrono::milliseconds> wait_timeout(const widget::Widget& root, widget::Clock::time_point now);

struct InputEvent {
    widget::Event event;
    widget::Modifiers modifiers;
};

class FrameLoop {
public:
    // The scene holds at least what lies inside the damaged rectangles (logical pixels, cut to the
    // viewport); only they need to reach the screen.
    using Present = std::function<void(const Scene&, std::span<const Rect> damage)>;

    // The viewport in logical pixels; scale is device pixels per logical pixel.
    FrameLoop(app::App& app, mavo::doc::Document& document, theme::Theme theme, Size viewport, double scale);

    void resize(Size viewport, double scale);
    void queue_input(InputEvent input);
    // The picture was lost (the window was uncovered): draw the next frame whatever the widgets say.
    void request_redraw() { redraw_requested_ = true; }
    // Every sync reports this to the root from now on.
    void report_storage(const persist::Health* health) { storage_ = health; }
    // Every sync hands the root this, where the document's keeper leaves what was prepared of it.
    void hand_over_prepared(std::unique_ptr<persist::Prepared>* prepared) { prepared_ = prepared; }
    // The fonts the application's pages use: once a frame has reached the window, they are loaded
    // off the window thread (TextRenderer::warm_fonts), and a frame after that takes them.
    void warm_fonts_after_first_frame(std::vector<FontStyle> fonts) { fonts_to_warm_ = std::move(fonts); }
    // The first frame's fonts, being loaded since the window system started (each warmer on a
    // thread of its own): the first frame sets its texts in them, waiting for each warmer only
    // when it first needs one of its fonts (TextRenderer::start_from).
    void start_from_fonts(std::vector<std::unique_ptr<FontWarmer>> loading) { text_.start_from(std::move(loading)); }

    // Runs one frame: takes the warmed fonts when they are ready; sync; the queued input through
    // handle_event, then the control invocations it produced; build_layout on the first frame or
    // when the structure changed; the layout solve when something needs measuring; apply_layout;
    // then, when anything needs drawing, draw_with_presence into a fresh scene, present it and
    // mark_drawn. A resize or a lost picture repaints the whole window; a rebuild or a solve draws
    // the whole picture and presents where it differs from the last one; otherwise only what the
    // root reports through collect_damage is drawn and presented. True when presented.
    bool run_frame(widget::Widget& root, const Present& present);

    // The next frame is due at once: control invocations of the last frame changed the document
    // after its sync, or the last frame built a new tree whose widgets have not synced yet (an
    // image widget asks for its picture there, once it knows the size it is drawn at). Either way
    // what changed is shown without waiting for an event.
    bool wants_another_frame() const { return invoked_ || rebuilt_; }

    Size viewport() const { return viewport_; }
    double scale() const { return scale_; }
    const theme::Theme& theme() const { return theme_; }
    TextRenderer& text() { return text_; }
    size_t queued_input() const { return input_.size(); }

private:
    bool draw_frame(widget::Widget& root, const Present& present);
    // Whether any event could have moved content (anything but a pointer move).
    bool deliver_input(widget::Widget& root);
    void deliver(widget::Widget& root, const InputEvent& input);
    void hit_test_again(widget::Widget& root);
    void build(widget::Widget& root);
    std::vector<Rect> damage(const widget::Widget& root) const;
    void remember_painted(std::span<const Rect> damaged);

    app::App& app_;
    mavo::doc::Document& document_;
    theme::Theme theme_;
    TextRenderer text_;
    widget::State state_;
    Scene scene_;
    // The last whole picture drawn at this size, and where frames painted over it since.
    std::optional<Scene> picture_;
    std::vector<Rect> painted_since_picture_;
    Size viewport_;
    double scale_;
    std::deque<InputEvent> input_;
    // Where the last pointer move put the pointer (device pixels), and the modifiers it came with.
    std::optional<InputEvent> pointer_;
    bool resized_ = false;
    bool invoked_ = false;
    bool rebuilt_ = false;
    bool redraw_requested_ = true;
    std::vector<FontStyle> fonts_to_warm_;
    const persist::Health* storage_ = nullptr;
    std::unique_ptr<persist::Prepared>* prepared_ = nullptr;
};

}  // namespace mavo_ui::launch
