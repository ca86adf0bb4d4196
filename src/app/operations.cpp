// Local operations: what an invoked "reko.operation" does, and the steps other parts of the
// application share (opening a video, submitting requests, the owner-local history, the watch
// page's bound controls and the device actions).

#include <fmt/format.h>

#include "action_tree/device_resources.h"
#include "action_tree/resource_tree.h"
#include "action_tree/specs.h"
#include "app/reko_app.h"
#include "commands/reko_operation.h"
#include "platform/base/json.h"
#include "platform/base/overloaded.h"
#include "platform/ui/text_selection.h"

namespace reko {

namespace {

std::string watch_entry_id(std::string_view owner, std::string_view video_id, uint64_t now) {
    return fmt::format("{}:watch:{}:{}", owner, video_id, now);
}

}  // namespace

ui::OperationOutcome RekoApp::perform_operation(const ui::Operation& operation, bool /*route_to_children*/,
                                                const ui::PermissionContext& /*permissions*/) {
    if (operation.declared_class == mavo_actions::OperationClass::None) return ui::OperationOutcome::not_handled();
    auto decoded = decode_operation(operation.action.kind, operation.action.json);
    if (!decoded) return ui::OperationOutcome::not_handled();
    if (!*decoded) return ui::OperationOutcome::handled(mavo::err(decoded->error()));
    if (operation_class(**decoded) != operation.declared_class)
        return ui::OperationOutcome::handled(mavo::err(std::string(k_operation_contract_error)));
    perform(std::move(**decoded));
    dirty_ = true;
    return ui::OperationOutcome::handled();
}

ui::OperationOutcome RekoApp::perform_operation_in_tree(const ui::Operation& operation, bool route_to_children,
                                                        const ui::PermissionContext& permissions) {
    return perform_operation(operation, route_to_children, permissions);
}

// The one implementation of every command, whether an action address invoked it or a control's
// intent asked for it. Every kind is named: a new operation does not compile without its effect.
void RekoApp::perform(RekoOperation operation) {
    using O = RekoOperation;
    std::visit(
        mavo::Overloaded{
            [&](O::TogglePlayback&) {
                player_->toggle();
                state_.playing = player_->is_playing();
            },
            [&](O::ToggleSidebar&) { sidebar_mode_ = sidebar_visible() ? SidebarMode::Hidden : SidebarMode::Shown; },
            [&](O::Share& s) { share_video(s.video_id); },
            [&](O::Navigate& n) {
                if (n.route.kind == Route::Kind::Search) {
                    state_.search_text = n.route.arg;
                    publish_search_text(n.route.arg);
                }
                navigate(std::move(n.route));
                collapse_sidebar_if_compact();
            },
            // A video, creator or playlist the catalogue does not know yet is opened all the
            // same: its page asks for it (in the live window most are unknown until then).
            [&](O::OpenVideo& o) {
                if (o.video_id.empty()) {
                    state_.push_notice("That video is no longer available");
                    return;
                }
                open_video(o.video_id);
                collapse_sidebar_if_compact();
            },
            [&](O::OpenChannel& o) {
                // A handle or address of a creator the catalogue knows opens its page by id.
                const Channel* known = o.channel_id.empty() ? nullptr : state_.find_creator(o.channel_id);
                const std::string id = known ? known->id : std::move(o.channel_id);
                // Opened by the user, the page is asked for whatever was asked before.
                if (live_ && !id.empty()) creator_asks_.asked(id, CreatorAsks::Clock::now());
                open_page(Route::channel(id), FetchRequest::channel(id), "That creator is no longer available");
            },
            [&](O::OpenPlaylist& o) {
                open_page(Route::playlist(o.playlist_id), FetchRequest::playlist(o.playlist_id),
                          "That playlist is no longer available");
            },
            [&](O::Download& d) {
                state_.push_notice(fmt::format("Downloads are unavailable for {}: no storage capability", d.video_id));
            },
            [&](O::PairDevice& p) { pair_device_from(std::move(p.invite)); },
            [&](O::SyncDevices&) {
                if (!device_action_available("sync", std::nullopt))
                    state_.push_notice("Device sync is unavailable");
                else if (!device_sync_.send(sync_command::Sync{library_snapshot()}))
                    state_.push_notice("Device sync is busy or unavailable");
            },
            [&](O::ApproveDevice& a) {
                if (!device_action_available("approve", a.peer_id))
                    state_.push_notice("Device approval is unavailable");
                else if (!approve_device(std::move(a.peer_id)))
                    state_.push_notice("Could not queue device approval");
            },
            [&](O::RevokeDevice& r) {
                if (!device_action_available("revoke", r.peer_id))
                    state_.push_notice("Device revocation is unavailable");
                else if (!revoke_device(std::move(r.peer_id)))
                    state_.push_notice("Could not queue device revocation");
            },
            [&](O::RecordHistory& r) { record_history_entry(r.video_id); },
            [&](O::RemoveHistory& r) { remove_history_entry(r.video_id); },
            [&](O::ClearHistory&) {
                if (clear_history()) state_.push_notice("Watch history cleared for this profile");
            },
        },
        operation.member);
}

void RekoApp::pair_device_from(std::string invite) {
    if (invite.empty() || !device_action_available("pair", std::nullopt))
        state_.push_notice("Paste a pairing invite first, or unlock the desktop secret broker");
    else if (!pair_device(std::move(invite)))
        state_.push_notice("Device pairing is busy or unavailable");
}

void RekoApp::share_video(const std::string& video_id) {
    const std::string link = fmt::format("{}{}", k_share_link_base, video_id);
    // Without a window system there is no clipboard; saying the link was copied would be untrue.
    if (mavo_ui::text_selection::clipboard_copy(link))
        state_.push_notice(fmt::format("Link copied: {}", link));
    else
        state_.push_notice(fmt::format("Could not copy link: {}", link));
}

void RekoApp::open_page(Route route, FetchRequest request, std::string_view missing) {
    if (route.arg.empty()) {
        state_.push_notice(std::string(missing));
        return;
    }
    navigate(std::move(route));
    collapse_sidebar_if_compact();
    request_if_live(std::move(request));
}

void RekoApp::record_history_entry(const std::string& video_id) {
    const uint64_t now = unix_millis_now();
    OwnerHistoryAction entry =
        OwnerHistoryAction::SetEntry{video_id, now, true, watch_entry_id(state_.profile, video_id, now)};
    if (apply_owner_history_action(entry)) take_history_in();
}

void RekoApp::remove_history_entry(const std::string& video_id) {
    const uint64_t now = unix_millis_now();
    OwnerHistoryAction removal = OwnerHistoryAction::SetEntry{
        video_id, now, false, fmt::format("{}:remove:{}:{}", state_.profile, video_id, now)};
    if (apply_owner_history_action(removal)) take_history_in();
}

bool RekoApp::clear_history() {
    const uint64_t now = unix_millis_now();
    OwnerHistoryAction clear = OwnerHistoryAction::Clear{now, fmt::format("{}:clear:all:{}", state_.profile, now)};
    if (!apply_owner_history_action(clear)) return false;
    // Every entry goes, the model's own too.
    history_.free_behind(std::exchange(state_.history, {}));
    history_shown_ = 0;
    take_history_in();
    return true;
}

void RekoApp::open_video(std::string_view video_id) {
    const std::string id(video_id);
    record_history_entry(id);
    navigate(Route::watch(id));
    state_.position = 0;
    state_.playing = true;
    submit_fetch(FetchRequest::community_data(id, state_.settings));
    // The creator is asked for once the video's details name it (worker_notes.cpp): not for a page
    // that could not be read, nor for the creator a card named when the details name another.
    request_if_live(FetchRequest::video(id));
}

void RekoApp::request_if_live(FetchRequest request) {
    if (live_) submit_fetch(std::move(request));
}

void RekoApp::submit_fetch(FetchRequest request) {
    if (!fetch_) {
        fetch_.emplace(spawn_fetch_());
        wake_on_notes();
    }
    if (auto refused = fetch_->submit(std::move(request))) {
        show_fetch_refusal(state_, *refused);
        dirty_ = true;
    }
}

bool RekoApp::apply_owner_history_action(const OwnerHistoryAction& action) {
    if (history_.apply(history_action_host_, action)) {
        legacy_migration_failed_ = false;
        // A refusal said before is over; what the writer says of saving stands.
        if (!history_.save_problem() && !history_.recovery_required()) (void)show_history_notice(std::nullopt);
        return true;
    }
    show_history_failure();
    return false;
}

void RekoApp::current_video_bindings() {
    if (state_.route.kind != Route::Kind::Watch) {
        play_pause_emitter_.reset();
        share_emitter_.reset();
        bound_video_.reset();
        return;
    }
    const std::string& id = state_.route.arg;
    if (bound_video_ == id) return;
    // The current video's resource alone: the whole tree holds the library too.
    const auto current = actions::build_current_resource(state_);
    play_pause_emitter_.reset();
    share_emitter_.reset();
    // Without the resource the video is not known yet; binding is tried again at the next build.
    if (!current) return;
    if (auto binding = mavo_actions::ActionBinding::unit_for(*current, "play-pause"))
        play_pause_emitter_.emplace(std::move(*binding));
    if (auto binding = mavo_actions::ActionBinding::unit_for(*current, "share"))
        share_emitter_.emplace(std::move(*binding));
    bound_video_ = id;
}

// The device-sync resource offers the action now: device sync is available, and a peer's action
// is offered only for a peer in the list in a state that allows it (approve while it waits, revoke
// while it is not revoked). The registry asks the same before it invokes one.
bool RekoApp::device_action_available(std::string_view name, std::optional<std::string_view> peer_id) const {
    mavo_actions::Resource target = actions::build_device_sync_resources(actions::device_sync_view(device_sync_));
    if (peer_id) {
        auto peer = actions::find_child_resource({target}, fmt::format("reko.device:{}", *peer_id));
        if (!peer) return false;
        target = std::move(*peer);
    }
    const mavo_actions::ActionSpec* action = target.find_action(name);
    return action != nullptr && action->is_available();
}

bool RekoApp::pair_device(std::string invite) {
    if (invite.empty()) return false;
    return device_sync_.send(sync_command::Pair{std::move(invite)});
}

bool RekoApp::approve_device(std::string peer_id) {
    return device_sync_.send(sync_command::Approve{std::move(peer_id)});
}

bool RekoApp::revoke_device(std::string peer_id) { return device_sync_.send(sync_command::Revoke{std::move(peer_id)}); }

}  // namespace reko
