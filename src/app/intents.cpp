// Input: the window-level keys, the back gesture, and the intents the page's controls pushed.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "commands/intent_rules.h"
#include "library/dispatch.h"
#include "model/text_format.h"
#include "platform/base/overloaded.h"

namespace reko {

namespace {

bool is_fresh_press(const ui::KeyEvent& key) { return key.pressed() && !key.repeat; }

bool is_palette_shortcut(const ui::KeyEvent& key, const ui::Modifiers& modifiers) {
    const std::string* text = key.text();
    return modifiers.ctrl && is_fresh_press(key) && text && (*text == "k" || *text == "K");
}

bool is_back_key(const ui::KeyEvent& key, const ui::Modifiers& modifiers) {
    if (!is_fresh_press(key)) return false;
    return key.is_named(ui::NamedKey::BrowserBack) || (modifiers.alt && key.is_named(ui::NamedKey::ArrowLeft));
}

}  // namespace

void RekoApp::handle_event(const ui::Event& event, const ui::Modifiers& modifiers, ui::EventCtx& ctx, ui::NodeId node,
                           const ui::LayoutTree& tree) {
    if (const auto* key = std::get_if<ui::KeyEvent>(&event)) {
        if (is_palette_shortcut(*key, modifiers)) {
            intents_.push(state_.palette_open ? Intent(Intent::ClosePalette{}) : Intent(Intent::OpenPalette{}));
            ctx.consumed = true;
        }
    }
    track_edge_swipe(event, ctx);
    if (!state_.palette_open) {
        if (const auto* key = std::get_if<ui::KeyEvent>(&event); key && is_back_key(*key, modifiers) && !nav_.back.empty()) {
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

    const std::vector<Intent> taken = intents_.take();
    for (const Intent& intent : taken) {
        dispatch_shared_action(intent, ctx.document);
        apply_intent(intent);
    }

    apply_pause_rules();
    const bool notes = apply_worker_notes();
    if (!taken.empty() || notes) dirty_ = true;
}

void RekoApp::track_edge_swipe(const ui::Event& event, const ui::EventCtx& ctx) {
    if (const auto* moved = std::get_if<ui::PointerMoved>(&event)) {
        last_pointer_ = ctx.logical(moved->position);
        if (swipe_.start && !swipe_.fired) {
            const double dx = last_pointer_.x - swipe_.start->x;
            const double dy = last_pointer_.y - swipe_.start->y;
            if (dx >= swipe_.travel && dx > std::abs(dy)) {
                swipe_.fired = true;
                if (!nav_.back.empty()) intents_.push(Intent::GoBack{});
            }
        }
    } else if (const auto* button = std::get_if<ui::PointerButton>(&event)) {
        if (button->is_primary_press()) {
            swipe_.fired = false;
            swipe_.start = last_pointer_.x <= swipe_.edge_width ? std::optional(last_pointer_) : std::nullopt;
        } else if (button->is_primary_release()) {
            swipe_.start.reset();
            swipe_.fired = false;
        }
    }
}

void RekoApp::handle_escape(const ui::Event& event, ui::EventCtx& ctx) {
    const auto* key = std::get_if<ui::KeyEvent>(&event);
    if (!key || !key->is_named(ui::NamedKey::Escape) || !is_fresh_press(*key)) return;
    if (state_.palette_open) {
        intents_.push(Intent::ClosePalette{});
        ctx.consumed = true;
    } else if (is_compact() && sidebar_visible()) {
        sidebar_mode_ = sidebar::k_hidden;
    } else if (!nav_.back.empty()) {
        intents_.push(Intent::GoBack{});
        ctx.consumed = true;
    }
}

// The library lives in the shared document alone: the intent changes the document, and the
// model's view of it is read again at once, so the page shows the change and the next intent of
// the same event is judged against it.
void RekoApp::dispatch_shared_action(const Intent& intent, mavo::doc::Document* document) {
    const std::optional<RekoAction> action = shared_action_for(state_, intent);
    if (!action || !document) return;
    // A refusal is logged by the host and changes nothing.
    (void)dispatch_reko_action(action_host_, *document, *action, std::string(k_shared_action_source),
                               std::string(k_app_document_id));
    if (library_.refresh(*document, state_)) dirty_ = true;
}

void RekoApp::apply_intent(const Intent& intent) {
    if (apply_catalogue_intent(state_, intent)) return;
    std::visit(
        mavo::Overloaded{
            [&](const Intent::Navigate& n) {
                if (n.route.kind == Route::Kind::Search) {
                    state_.search_text = n.route.arg;
                    publish_search_text(n.route.arg);
                }
                navigate(n.route);
                collapse_sidebar_if_compact();
            },
            [&](const Intent::OpenVideo& o) {
                open_video(o.video_id);
                collapse_sidebar_if_compact();
            },
            [&](const Intent::ClearHistory&) {
                if (clear_history()) state_.push_notice("Watch history cleared for this profile");
            },
            [&](const Intent::OpenChannel& o) {
                navigate(Route::channel(o.channel_id));
                collapse_sidebar_if_compact();
                request_if_live(FetchRequest::channel(o.channel_id));
            },
            [&](const Intent::OpenPlaylist& o) {
                navigate(Route::playlist(o.playlist_id));
                collapse_sidebar_if_compact();
                request_if_live(FetchRequest::playlist(o.playlist_id));
            },
            [&](const Intent::GoBack&) {
                if (auto route = go_back()) state_.route = std::move(*route);
                collapse_sidebar_if_compact();
            },
            [&](const Intent::Seek& s) {
                if (state_.route.kind != Route::Kind::Watch) return;
                const Video* video = state_.find_video(state_.route.arg);
                if (!video) return;
                const double duration = video->duration;
                double position = s.fraction * duration;
                position = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, duration);
                seek_watched_video(position);
                sponsor_auto_skip();
                autoplay_next();
            },
            [&](const Intent::TogglePlayback&) {
                current_video_bindings();
                if (play_pause_emitter_) (void)play_pause_emitter_->emit();
            },
            [&](const Intent::SkipSegment& s) {
                if (state_.route.kind != Route::Kind::Watch) return;
                const Video* video = state_.find_video(state_.route.arg);
                if (!video) return;
                const double duration = video->duration;
                const double position = std::isnan(s.target_seconds) ? 0.0 : std::clamp(s.target_seconds, 0.0, duration);
                seek_watched_video(position);
                state_.push_notice(fmt::format("Skipped to {}", format_duration(position)));
            },
            [&](const Intent::Search&) {
                const std::string text = ui::local_state::get(*search_cell_);
                state_.search_text = text;
                state_.search_error.reset();
                navigate(Route::search(text));
                if (!text.empty()) {
                    if (live_) state_.search_loading = true;
                    submit_fetch(FetchRequest::search(text));
                }
            },
            [&](const Intent::Share& s) {
                if (state_.route != Route::watch(s.video_id)) return;
                current_video_bindings();
                if (share_emitter_) (void)share_emitter_->emit();
            },
            [&](const Intent::ToggleSidebar&) {
                sidebar_mode_ = sidebar_visible() ? sidebar::k_hidden : sidebar::k_shown;
            },
            [&](const Intent::OpenSearchResult& o) { open_search_result(o.address); },
            [&](const Intent::PairDevice&) {
                device_intent("pair", std::nullopt, "Paste a pairing invite first, or unlock the desktop secret broker");
            },
            [&](const Intent::SyncDevices&) { device_intent("sync", std::nullopt, "Device sync is unavailable"); },
            [&](const Intent::ApproveDevice& a) { device_intent("approve", a.peer_id, "Device approval is unavailable"); },
            [&](const Intent::RevokeDevice& r) { device_intent("revoke", r.peer_id, "Device revocation is unavailable"); },
            // The catalogue's own intents were applied above.
            [](const auto&) {},
        },
        intent.member);
}

void RekoApp::seek_watched_video(double seconds) {
    state_.position = seconds;
    player_->seek_to_ms(uint64_t(std::llround(std::max(seconds, 0.0) * 1000.0)));
}

void RekoApp::open_search_result(const std::string& address) {
    if (auto video_id = parse_watch_link(address)) {
        open_video(*video_id);
    } else if (auto channel_id = parse_channel_link(address)) {
        navigate(Route::channel(*channel_id));
        request_if_live(FetchRequest::channel(*channel_id));
    }
    state_.palette_open = false;
    collapse_sidebar_if_compact();
}

void RekoApp::device_intent(std::string_view action, std::optional<std::string_view> peer_id, std::string_view failure) {
    if (!device_action(action, peer_id)) state_.push_notice(std::string(failure));
}

}  // namespace reko
