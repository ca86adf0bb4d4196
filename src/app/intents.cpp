// Input: the window-level keys, the back gesture, and the intents the page's controls pushed.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "commands/intent_rules.h"
#include "commands/reko_operation.h"
#include "library/dispatch.h"
#include "model/text_format.h"
#include "platform/base/overloaded.h"

namespace reko {

namespace {

// A key held down sends repeats; rejecting them means a held shortcut fires once, not once per
// repeat.
bool is_fresh_press(const ui::KeyEvent& key) { return key.pressed() && !key.repeat; }

// Matched on the key's text, so both Ctrl+k and Ctrl+Shift+K count; a key with no text never
// matches.
bool is_palette_shortcut(const ui::KeyEvent& key, const ui::Modifiers& modifiers) {
    const std::string* text = key.text();
    return modifiers.ctrl && is_fresh_press(key) && text && (*text == "k" || *text == "K");
}

// The browser's own back key, or Alt with the left arrow; only a fresh press counts.
bool is_back_key(const ui::KeyEvent& key, const ui::Modifiers& modifiers) {
    if (!is_fresh_press(key)) return false;
    return key.is_named(ui::NamedKey::BrowserBack) || (modifiers.alt && key.is_named(ui::NamedKey::ArrowLeft));
}

}  // namespace

void RekoApp::handle_event(const ui::Event& event, const ui::Modifiers& modifiers, ui::EventCtx& ctx, ui::NodeId node,
                           const ui::LayoutTree& tree) {
    // The palette shortcut is checked before the view gets the key, and the event is marked
    // consumed, so the Enter check below leaves it alone; the same shortcut closes an open
    // palette.
    if (const auto* key = std::get_if<ui::KeyEvent>(&event)) {
        if (is_palette_shortcut(*key, modifiers)) {
            intents_.push(state_.palette_open ? Intent(Intent::ClosePalette{}) : Intent(Intent::OpenPalette{}));
            ctx.consumed = true;
        }
    }
    track_edge_swipe(event, ctx);
    // While the palette is open, back keys are left to it; with no earlier page the key is not
    // consumed and passes on to the view.
    if (!state_.palette_open) {
        if (const auto* key = std::get_if<ui::KeyEvent>(&event);
            key && is_back_key(*key, modifiers) && !nav_.back.empty()) {
            intents_.push(Intent::GoBack{});
            ctx.consumed = true;
        }
    }

    if (view_) view_->handle_event(event, modifiers, ctx, node, tree);
    // Enter searches for what the search field holds, unless a focused control took it (a
    // button, the palette's query, the pairing invite).
    if (const auto* key = std::get_if<ui::KeyEvent>(&event);
        key && key->is_named(ui::NamedKey::Enter) && is_fresh_press(*key) && !ctx.consumed)
        intents_.push(Intent::Search{});
    handle_escape(event, ctx);

    // Everything queued is drained, whether it came from the shortcuts, the swipe, the view's
    // controls or Escape, and is handled in push order; each intent first changes the shared
    // document, then gets its local effect.
    const std::vector<Intent> taken = intents_.take();
    for (const Intent& intent : taken) {
        dispatch_shared_action(intent, ctx.document);
        apply_intent(intent);
    }

    // The page is marked for rebuilding only when an intent was handled or the worker notes
    // changed something; the pause rules run on every event regardless.
    apply_pause_rules();
    const bool notes = apply_worker_notes();
    if (!taken.empty() || notes) dirty_ = true;
}

// A drag that starts at the left edge and travels far enough to the right, more across than up or
// down, goes back once; the start is recorded on the primary press and cleared on release.
void RekoApp::track_edge_swipe(const ui::Event& event, const ui::EventCtx& ctx) {
    if (const auto* moved = std::get_if<ui::PointerMoved>(&event)) {
        // The press below takes its start from the last move, not from the button event, so every
        // move updates the logical position first.
        last_pointer_ = ctx.logical(moved->position);
        if (swipe_.start && !swipe_.fired) {
            const double dx = last_pointer_.x - swipe_.start->x;
            const double dy = last_pointer_.y - swipe_.start->y;
            // Example: a press at x 10, inside the edge, then a move to (100, 30) gives dx 90 and
            // dy 30; the swipe fires if travel is at most 90, since 90 is more than 30.
            if (dx >= swipe_.travel && dx > std::abs(dy)) {
                swipe_.fired = true;
                // fired is set even when there is no history, so the rest of the same drag cannot
                // push a GoBack later.
                if (!nav_.back.empty()) intents_.push(Intent::GoBack{});
            }
        }
    } else if (const auto* button = std::get_if<ui::PointerButton>(&event)) {
        if (button->is_primary_press()) {
            swipe_.fired = false;
            // A press away from the edge clears the start, so the moves of that drag never fire.
            swipe_.start = last_pointer_.x <= swipe_.edge_width ? std::optional(last_pointer_) : std::nullopt;
        } else if (button->is_primary_release()) {
            swipe_.start.reset();
            swipe_.fired = false;
        }
    }
}

// Escape does one thing per fresh press, in this priority: close the palette, else hide a shown
// sidebar in the compact layout, else go back.
void RekoApp::handle_escape(const ui::Event& event, ui::EventCtx& ctx) {
    const auto* key = std::get_if<ui::KeyEvent>(&event);
    if (!key || !key->is_named(ui::NamedKey::Escape) || !is_fresh_press(*key)) return;
    if (state_.palette_open) {
        intents_.push(Intent::ClosePalette{});
        ctx.consumed = true;
    } else if (is_compact() && sidebar_visible()) {
        // Hiding the sidebar neither queues an intent nor marks the event consumed, so the view
        // and later handlers still see the key.
        sidebar_mode_ = SidebarMode::Hidden;
    } else if (!nav_.back.empty()) {
        intents_.push(Intent::GoBack{});
        ctx.consumed = true;
    }
}

// The library lives in the shared document alone: the intent changes the document, and the
// model's view of it is read again at once, so the page shows the change and the next intent of
// the same event is judged against it.
void RekoApp::dispatch_shared_action(const Intent& intent, mavo::doc::Document* document) {
    // Only intents that shared_action_for maps to a library action reach the document; every other
    // intent, and every intent when there is no document, ends here and gets only its local
    // effect.
    const std::optional<RekoAction> action = shared_action_for(state_, intent);
    if (!action || !document) return;
    // A refusal is logged by the host and changes nothing.
    (void)dispatch_reko_action(action_host_, *document, *action, std::string(k_shared_action_source),
                               std::string(k_app_document_id));
    // refresh reports whether the model's view changed; only then is the page dirtied and the
    // pulled import told that the library changed.
    if (library_.refresh(*document, state_)) {
        dirty_ = true;
        pulled_import_.library_changed();
    }
}

// Every kind is named: a new intent does not compile until it is given its effect here. The
// commands a control shares with an action address run as that operation does, so the two ways
// in can never disagree.
void RekoApp::apply_intent(const Intent& intent) {
    using O = RekoOperation;
    std::visit(mavo::Overloaded{
                   [&](const Intent::Navigate& n) { perform(O::Navigate{n.route}); },
                   [&](const Intent::OpenVideo& o) { perform(O::OpenVideo{o.video_id}); },
                   [&](const Intent::ClearHistory&) { perform(O::ClearHistory{}); },
                   [&](const Intent::OpenChannel& o) { perform(O::OpenChannel{o.channel_id}); },
                   [&](const Intent::OpenPlaylist& o) { perform(O::OpenPlaylist{o.playlist_id}); },
                   [&](const Intent::TogglePlayback&) { perform(O::TogglePlayback{}); },
                   [&](const Intent::Share& s) { perform(O::Share{s.video_id}); },
                   [&](const Intent::ToggleSidebar&) { perform(O::ToggleSidebar{}); },
                   [&](const Intent::PairDevice&) { perform(O::PairDevice{device_sync_.take_pending_invite()}); },
                   [&](const Intent::SyncDevices&) { perform(O::SyncDevices{}); },
                   [&](const Intent::ApproveDevice& a) { perform(O::ApproveDevice{a.peer_id}); },
                   [&](const Intent::RevokeDevice& r) { perform(O::RevokeDevice{r.peer_id}); },

                   // The library's: the shared document changed already, and the view with it.
                   [](const Intent::ToggleSubscription&) {},
                   [](const Intent::CycleSponsorCategory&) {},
                   [](const Intent::ToggleSetting&) {},
                   [](const Intent::SetQuality&) {},
                   [](const Intent::ToggleLike&) {},

                   [&](const Intent::ToggleResultType& t) { state_.result_filter.toggle(t.kind); },
                   [&](const Intent::GoBack&) {
                       // With no earlier route, go_back gives nothing and the route stays, but a
                       // compact sidebar still collapses.
                       if (auto route = go_back()) state_.route = std::move(*route);
                       collapse_sidebar_if_compact();
                   },
                   [&](const Intent::Seek& s) { seek_fraction(s.fraction); },
                   [&](const Intent::SkipSegment& s) { skip_to(s.target_seconds); },
                   [&](const Intent::Search&) { search_field_text(); },
                   [&](const Intent::OpenPalette&) { state_.palette_open = true; },
                   [&](const Intent::ClosePalette&) { state_.palette_open = false; },
                   [&](const Intent::OpenSearchResult& o) { open_search_result(o.address); },
               },
               intent.member);
}

// Only on the watch page of a known video.
const Video* RekoApp::watched_video() const {
    if (state_.route.kind != Route::Kind::Watch) return nullptr;
    return state_.find_video(state_.route.arg);
}

// fraction scales the watched video's duration; the result is clamped to the range from 0 to the
// duration, and a NaN product goes to 0. Example: 0.25 of 200 s seeks to 50 s; 1.3 clamps to 200
// s.
void RekoApp::seek_fraction(double fraction) {
    const Video* video = watched_video();
    if (!video) return;
    const double duration = video->duration;
    const double position = fraction * duration;
    seek_watched_video(std::isnan(position) ? 0.0 : std::clamp(position, 0.0, duration));
    // Once the position has moved, a sponsor segment there may be skipped automatically, and then
    // the end of the video may start the next one.
    sponsor_auto_skip();
    autoplay_next();
}

// The target is in seconds. Unlike seek_fraction, no auto-skip or autoplay runs, and a notice
// names the new position. Example: 75 on a 60 s video seeks to 60 and reports the 60 s mark.
void RekoApp::skip_to(double target_seconds) {
    const Video* video = watched_video();
    if (!video) return;
    const double duration = video->duration;
    const double position = std::isnan(target_seconds) ? 0.0 : std::clamp(target_seconds, 0.0, duration);
    // The id is copied before the seek, and the notice pushed afterwards uses that copy.
    const std::string video_id = video->id;
    seek_watched_video(position);
    state_.push_skip_notice(video_id, fmt::format("Skipped to {}", format_duration(position)));
}

// The search route is entered even for empty text, which clears the previous query's error; a
// fetch is submitted only for non-empty text, and the loading flag is set only in the live window.
void RekoApp::search_field_text() {
    const std::string text = ui::local_state::get(*search_cell_);
    state_.search_text = text;
    state_.search_error.reset();
    navigate(Route::search(text));
    if (text.empty()) return;
    if (live_) state_.search_loading = true;
    submit_fetch(FetchRequest::search(text));
}

void RekoApp::seek_watched_video(double seconds) {
    state_.position = seconds;
    // Seconds become whole milliseconds, rounded to the nearest; a negative value is raised to 0
    // first, so the unsigned conversion cannot wrap. Example: 12.3456 s becomes 12346 ms.
    player_->seek_to_ms(uint64_t(std::llround(std::max(seconds, 0.0) * 1000.0)));
}

// A watch link is tried before a channel link. An address that is neither opens nothing, but the
// palette still closes and a compact sidebar still collapses.
void RekoApp::open_search_result(const std::string& address) {
    if (auto video_id = parse_watch_link(address)) {
        perform(RekoOperation::OpenVideo{std::move(*video_id)});
    } else if (auto channel_id = parse_channel_link(address)) {
        perform(RekoOperation::OpenChannel{std::move(*channel_id)});
    }
    state_.palette_open = false;
    collapse_sidebar_if_compact();
}

}  // namespace reko
