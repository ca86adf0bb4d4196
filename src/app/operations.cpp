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
    perform(**decoded);
    dirty_ = true;
    return ui::OperationOutcome::handled();
}

ui::OperationOutcome RekoApp::perform_operation_in_tree(const ui::Operation& operation, bool route_to_children,
                                                        const ui::PermissionContext& permissions) {
    return perform_operation(operation, route_to_children, permissions);
}

void RekoApp::perform(const RekoOperation& operation) {
    using O = RekoOperation;
    std::visit(mavo::Overloaded{
                   [&](const O::TogglePlayback&) {
                       player_->toggle();
                       state_.playing = player_->is_playing();
                   },
                   [&](const O::ToggleSidebar&) {
                       sidebar_mode_ = sidebar_visible() ? sidebar::k_hidden : sidebar::k_shown;
                   },
                   [&](const O::Share& s) { share_video(s.video_id); },
                   [&](const O::Navigate& n) {
                       navigate(n.route);
                       collapse_sidebar_if_compact();
                   },
                   [&](const O::OpenVideo& o) {
                       if (!state_.find_video(o.video_id)) {
                           state_.push_notice("That video is no longer available");
                           return;
                       }
                       open_video(o.video_id);
                       collapse_sidebar_if_compact();
                   },
                   [&](const O::OpenChannel& o) {
                       open_known_page(state_.find_channel(o.channel_id) != nullptr, Route::channel(o.channel_id),
                                       FetchRequest::channel(o.channel_id), "That creator is no longer available");
                   },
                   [&](const O::OpenPlaylist& o) {
                       open_known_page(state_.find_playlist(o.playlist_id) != nullptr, Route::playlist(o.playlist_id),
                                       FetchRequest::playlist(o.playlist_id), "That playlist is no longer available");
                   },
                   [&](const O::Download& d) {
                       state_.push_notice(fmt::format("Downloads are unavailable for {}: no storage capability", d.video_id));
                   },
                   [&](const O::PairDevice& p) {
                       if (!pair_device(p.invite)) state_.push_notice("Device pairing is busy or unavailable");
                   },
                   [&](const O::SyncDevices&) {
                       if (!device_sync_.send(sync_command::Sync{library_snapshot()}))
                           state_.push_notice("Device sync is busy or unavailable");
                   },
                   [&](const O::ApproveDevice& a) {
                       if (!approve_device(a.peer_id)) state_.push_notice("Could not queue device approval");
                   },
                   [&](const O::RevokeDevice& r) {
                       if (!revoke_device(r.peer_id)) state_.push_notice("Could not queue device revocation");
                   },
                   [&](const O::RecordHistory& r) { record_history_entry(r.video_id); },
                   [&](const O::RemoveHistory& r) { remove_history_entry(r.video_id); },
                   [&](const O::ClearHistory&) { (void)clear_history(); },
               },
               operation.member);
}

void RekoApp::share_video(const std::string& video_id) {
    const std::string link = fmt::format("{}{}", k_share_link_base, video_id);
    // Without a window system there is no clipboard; saying the link was copied would be untrue.
    if (mavo_ui::text_selection::clipboard_copy(link))
        state_.push_notice(fmt::format("Link copied: {}", link));
    else
        state_.push_notice(fmt::format("Could not copy link: {}", link));
}

void RekoApp::open_known_page(bool known, Route route, FetchRequest request, std::string_view missing) {
    if (!known) {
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
    if (apply_owner_history_action(entry)) state_.record_history(video_id);
}

void RekoApp::remove_history_entry(const std::string& video_id) {
    const uint64_t now = unix_millis_now();
    OwnerHistoryAction removal = OwnerHistoryAction::SetEntry{
        video_id, now, false, fmt::format("{}:remove:{}:{}", state_.profile, video_id, now)};
    if (apply_owner_history_action(removal)) std::erase(state_.history, video_id);
}

bool RekoApp::clear_history() {
    const uint64_t now = unix_millis_now();
    OwnerHistoryAction clear = OwnerHistoryAction::Clear{now, fmt::format("{}:clear:all:{}", state_.profile, now)};
    if (!apply_owner_history_action(clear)) return false;
    state_.history.clear();
    return true;
}

void RekoApp::open_video(std::string_view video_id) {
    const std::string id(video_id);
    record_history_entry(id);
    navigate(Route::watch(id));
    state_.position = 0;
    state_.playing = true;
    submit_fetch(FetchRequest::community_data(id, state_.settings));
    if (const Video* video = state_.find_video(id)) request_creator(video->channel_id);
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
        return true;
    }
    state_.history_notice =
        std::string(history_.recovery_required() ? k_history_recovery_notice : k_history_save_notice);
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
    const auto current = actions::find_child_resource(actions::append_action_resources(state_, device_sync_),
                                                      fmt::format("reko.current:{}", id));
    play_pause_emitter_.reset();
    share_emitter_.reset();
    // Without the resource the video is not known yet; binding is tried again at the next build.
    if (!current) return;
    if (auto binding = mavo_actions::ActionBinding::unit_for(*current, "play-pause")) play_pause_emitter_.emplace(std::move(*binding));
    if (auto binding = mavo_actions::ActionBinding::unit_for(*current, "share")) share_emitter_.emplace(std::move(*binding));
    bound_video_ = id;
}

bool RekoApp::device_action(std::string_view name, std::optional<std::string_view> peer_id) {
    mavo_actions::Resource target = actions::build_device_sync_resources(actions::device_sync_view(device_sync_));
    if (peer_id) {
        auto peer = actions::find_child_resource({target}, fmt::format("reko.device:{}", *peer_id));
        if (!peer) return false;
        target = std::move(*peer);
    }
    std::optional<mavo_actions::ActionBinding> binding;
    if (name == "pair") {
        const std::string invite = device_sync_.take_pending_invite();
        if (invite.empty()) return false;
        binding = mavo_actions::ActionBinding::static_json(target, name, mavo::json::Json{{"invite", invite}});
    } else {
        binding = mavo_actions::ActionBinding::unit_for(target, name);
    }
    // An action the resource offers as unavailable cannot be issued either.
    if (!binding || !binding->spec().is_available()) return false;
    auto invocation = binding->invocation();
    if (!invocation) return false;
    pending_invocations_.push_back(std::move(*invocation));
    return true;
}

bool RekoApp::pair_device(std::string invite) {
    if (invite.empty()) return false;
    return device_sync_.send(sync_command::Pair{std::move(invite)});
}

bool RekoApp::approve_device(std::string peer_id) { return device_sync_.send(sync_command::Approve{std::move(peer_id)}); }

bool RekoApp::revoke_device(std::string peer_id) { return device_sync_.send(sync_command::Revoke{std::move(peer_id)}); }

}  // namespace reko
