/*
 * Builds the device-sync part of the action tree from a DeviceSyncView: one resource offering
 * pairing and syncing, with a child resource for each device that has not been revoked. When sync
 * is unavailable, pair and sync are still listed but marked unavailable with one shared code and
 * message, and no devices appear. Every action carries a reko operation built through the shared
 * spec helpers.
 */
#include "action_tree/device_resources.h"

#include <fmt/format.h>

#include "action_tree/specs.h"
#include "platform/actions/labels.h"
#include "platform/base/json.h"
#include "platform/base/text.h"

namespace reko::actions {

namespace {

using mavo_actions::ActionParam;
using mavo_actions::ActionSpec;
using mavo_actions::OperationClass;
using mavo_actions::Resource;
using O = RekoOperation;

constexpr std::string_view k_unavailable_code = "grayjay_sync_unavailable";
constexpr std::string_view k_default_message =
    "Encrypted Grayjay sync is available when the desktop secret broker is unlocked.";
constexpr size_t k_max_invite_chars = 16384;

std::string unavailable_message(const DeviceSyncView& view) {
    // A blank or whitespace-only status falls back to the default message.
    if (mavo::text::trim(view.status_text).empty()) return std::string(k_default_message);
    return view.status_text;
}

// Device actions reach only this program's own data, never beyond it.
ActionSpec& within_application(ActionSpec& spec) {
    spec.contract_mut().reversibility = 0;
    return spec;
}

std::optional<ActionSpec> sync_action() {
    auto spec = operation_action_spec("sync", "Sync approved devices now", O::SyncDevices{});
    if (!spec) return std::nullopt;
    return std::move(within_application(*spec));
}

Resource build_device_resource(const PeerRecord& peer) {
    // The id embeds the peer's id, so peer "a1" gives "reko.device:a1".
    Resource device(fmt::format("reko.device:{}", peer.id), "reko.device", mavo_actions::display_label(peer.name));
    if (peer.pending_approval) {
        // A device awaiting approval offers only approve and any other device offers only revoke,
        // so one device never shows both.
        if (auto approve = operation_action_spec("approve", "Approve device", O::ApproveDevice{peer.id}))
            device.with_action(std::move(within_application(approve->privileged())));
    } else if (auto revoke = operation_action_spec("revoke", "Revoke device access", O::RevokeDevice{peer.id})) {
        device.with_action(std::move(within_application(revoke->destructive())));
    }
    return device;
}

}  // namespace

DeviceSyncView device_sync_view(const DeviceSyncHandle& handle) {
    return DeviceSyncView{handle.is_available(), handle.status().text, handle.status().peers};
}

ActionSpec pairing_invite_action() {
    // The schema bounds the invite's length from 1 to 16384 characters.
    ActionParam invite = ActionParam::text("invite");
    invite.with_description("Grayjay pairing invite; redacted from logs and history")
        .required()
        .redacted()
        .with_schema(mavo::json::Json{{"minLength", 1}, {"maxLength", k_max_invite_chars}});
    ActionSpec spec =
        parameter_operation_spec("pair", "Pair using invite", "Paste a Grayjay pairing invite", OperationClass::Effect,
                                 std::string(k_reko_operation_kind), {std::move(invite)}, pair_operation_resolver);
    spec.privileged();
    spec.contract_mut().reversibility = 2;
    return spec;
}

Resource build_device_sync_resources(const DeviceSyncView& view) {
    Resource resource("reko.device-sync", "reko.device-sync",
                      view.available ? "Grayjay device sync" : "Grayjay device sync (unavailable)");
    if (!view.available) {
        const std::string message = unavailable_message(view);
        ActionSpec pair = pairing_invite_action();
        pair.unavailable(std::string(k_unavailable_code), message);
        resource.with_action(std::move(pair));
        // If the sync spec cannot be built, only pair is listed.
        if (auto sync = sync_action()) {
            sync->unavailable(std::string(k_unavailable_code), message);
            resource.with_action(std::move(*sync));
        }
        return resource;
    }

    resource.with_action(pairing_invite_action());
    // Sync is offered only when some peer is active; pairing is always offered.
    if (has_active_peer(view.peers))
        if (auto sync = sync_action()) resource.with_action(std::move(*sync));
    // A peer with a revoked_at value gets no child resource.
    for (const PeerRecord& peer : view.peers)
        if (!peer.revoked_at) resource.with_child(build_device_resource(peer));
    return resource;
}

}  // namespace reko::actions
