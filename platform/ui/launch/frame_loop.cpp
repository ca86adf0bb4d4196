#include "platform/ui/launch/frame_loop.h"

#include <algorithm>
#include <utility>

#include "platform/actions/action_emitter.h"
#include "platform/base/log.h"
#include "platform/ui/launch/control_dispatch.h"
#include "platform/ui/launch/damage.h"

namespace mavo_ui::launch {

namespace {

constexpr std::string_view k_log_target = "mavo_ui::launch";

}  // namespace

std::optional<std::chrono::milliseconds> wait_timeout(const widget::Widget& root, widget::Clock::time_point now) {
    std::optional<std::chrono::milliseconds> limit;
    // A widget still needing a redraw after a frame (its look changed while drawing, or its layout
    // asks for a rebuild), or news the last frame left for the next, gets the next display frame
    // too, never a busy loop.
    if (root.needs_animation_frame() || root.needs_redraw() || root.needs_idle_sync()) limit = k_display_frame;
    if (auto deadline = root.next_wake_deadline()) {
        const auto until =
            std::max(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now), std::chrono::milliseconds(0));
        limit = limit ? std::min(*limit, until) : until;
    }
    return limit;
}

FrameLoop::FrameLoop(app::App& app, mavo::doc::Document& document, theme::Theme theme, Size viewport, double scale)
    : app_(app),
      document_(document),
      theme_(std::move(theme)),
      state_(float(viewport.width), float(viewport.height)),
      viewport_(viewport),
      scale_(scale > 0 ? scale : 1.0) {}

void FrameLoop::resize(Size viewport, double scale) {
    if (viewport == viewport_ && scale == scale_) return;
    viewport_ = viewport;
    scale_ = scale > 0 ? scale : 1.0;
    state_.set_viewport(float(viewport.width), float(viewport.height));
    resized_ = true;
}

void FrameLoop::queue_input(InputEvent input) { input_.push_back(std::move(input)); }

bool FrameLoop::run_frame(widget::Widget& root, const Present& present) {
    // Taken between frames: the warmed context serves this frame's new texts.
    text_.take_warmed_fonts();
    const bool presented = draw_frame(root, present);
    // Loading them while the window is still empty would hold up its first frame.
    if (presented && !fonts_to_warm_.empty()) text_.warm_fonts(std::exchange(fonts_to_warm_, {}), scale_);
    return presented;
}

bool FrameLoop::draw_frame(widget::Widget& root, const Present& present) {
    root.sync(document_, widget::SyncCtx{widget::Clock::now(), storage_, &app_.wake_handle(), prepared_});

    // Input waits for the first build: before it there is no tree to route it through.
    bool content_may_move = false;
    invoked_ = false;
    if (state_.is_built()) {
        content_may_move = deliver_input(root);
        invoked_ = dispatch_control_invocations(root, app_, document_) > 0;
    }
    if (auto reports = root.take_action_host_output(); reports && !reports->empty())
        mavo::log::debug(k_log_target, "actions applied", {mavo::log::field("count", reports->size())});

    // Asked every frame: the root also collects its workers' news here.
    const bool structure_dirty = root.take_structure_dirty();
    const bool rebuilt = !state_.is_built() || structure_dirty;
    if (rebuilt) build(root);
    rebuilt_ = rebuilt;

    const bool resized = std::exchange(resized_, false);
    const bool solve = rebuilt || resized || root.layout_needs_measure();
    if (solve) {
        if (auto solved = state_.compute(); !solved)
            mavo::log::error(k_log_target, "layout failed", {mavo::log::field("error", solved.error())});
    }
    state_.apply(root);
    if (rebuilt || resized || content_may_move) hit_test_again(root);

    const bool requested = std::exchange(redraw_requested_, false);
    // A solve can move any widget without it saying so: what it left behind must go too.
    const bool whole = solve || requested;
    if (!whole && !root.needs_redraw()) return false;
    const Rect window = Rect::from_origin_size({0, 0}, viewport_);
    if (whole) {
        // The whole picture is drawn. After a rebuild or a solve at the same size it is told
        // apart from the last whole picture, and only what differs reaches the window (with what
        // later frames painted over that picture): one record that changed costs its own box.
        scene_.clear();
        root.draw_with_presence(scene_, Affine::identity(), text_, theme_, widget::PresenceCtx::with_visible(window));
        std::vector<Rect> damaged = tidy_damage(std::span(&window, 1), window, scale_);
        if (picture_ && !resized && !requested) {
            std::vector<Rect> changed = painted_since_picture_;
            if (auto differs = scene_changes(*picture_, scene_)) changed.push_back(*differs);
            damaged = tidy_damage(changed, window, scale_);
        }
        if (!damaged.empty()) present(scene_, damaged);
        root.mark_drawn();
        // The next frame clears scene_ before drawing: the old picture can go there.
        if (!picture_) picture_.emplace();
        std::swap(*picture_, scene_);
        painted_since_picture_.clear();
        return !damaged.empty();
    }
    const std::vector<Rect> damaged = damage(root);
    if (damaged.empty()) {
        // What changed lies outside the window; it is drawn once it scrolls into view.
        root.mark_drawn();
        return false;
    }
    scene_.clear();
    root.draw_with_presence(scene_, Affine::identity(), text_, theme_,
                            widget::PresenceCtx::with_visible(damage_bounds(damaged)));
    present(scene_, damaged);
    root.mark_drawn();
    remember_painted(damaged);
    return true;
}

// The window shows the last whole picture except where later frames painted; a picture compared
// with it must count those places as changed.
void FrameLoop::remember_painted(std::span<const Rect> damaged) {
    if (!picture_) return;
    painted_since_picture_.insert(painted_since_picture_.end(), damaged.begin(), damaged.end());
    if (painted_since_picture_.size() > k_max_damage_rects) {
        const Rect all = damage_bounds(painted_since_picture_);
        painted_since_picture_.assign(1, all);
    }
}

std::vector<Rect> FrameLoop::damage(const widget::Widget& root) const {
    const Rect window = Rect::from_origin_size({0, 0}, viewport_);
    std::vector<Rect> reported;
    root.collect_damage(reported);
    return tidy_damage(reported, window, scale_);
}

bool FrameLoop::deliver_input(widget::Widget& root) {
    bool content_may_move = false;
    while (!input_.empty()) {
        InputEvent input = std::move(input_.front());
        input_.pop_front();
        if (std::holds_alternative<widget::PointerMoved>(input.event))
            pointer_ = input;
        else
            content_may_move = true;
        deliver(root, input);
    }
    return content_may_move;
}

void FrameLoop::deliver(widget::Widget& root, const InputEvent& input) {
    widget::EventCtx ctx;
    ctx.document = &document_;
    ctx.scale_factor = scale_;
    state_.handle_event(root, input.event, input.modifiers, ctx);
}

// Widgets learn what is under the pointer only when it moves. When the content moved under a
// resting pointer (a scroll, a new page, a resize), the pointer is moved to where it already is,
// so hover and the next click follow what is shown there now.
void FrameLoop::hit_test_again(widget::Widget& root) {
    if (pointer_ && state_.is_built()) deliver(root, *pointer_);
}

void FrameLoop::build(widget::Widget& root) {
    state_.build(root, theme_, text_);
    // Bound controls whose action the rebuilt tree no longer offers stop queueing invocations.
    std::vector<mavo_actions::Resource> resources;
    root.action_resources(resources);
    root.refresh_control_action_availability(mavo_actions::ResourceAvailability(resources));
}

}  // namespace mavo_ui::launch
