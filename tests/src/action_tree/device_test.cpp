/*
 * Tests that build the device-sync resource from a DeviceSyncView (availability, status text,
 * peers) and check the actions and children it offers. When sync is unavailable, the pair and sync
 * actions are still listed, but each carries an unavailability with the status text or a fallback
 * message. When sync is available, pair is always listed and sync only when some peer is neither
 * pending nor revoked. Each peer that is not revoked becomes a child: pending peers offer approve,
 * the others revoke. The pair action itself is checked for its single invite parameter and for the
 * operation it encodes from its arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_tree/device_resources.h"
#include "platform/base/json.h"
#include "tree_fixture.h"

namespace {

using mavo_actions::ActionArgs;
using mavo_actions::Resource;
using reko::PeerRecord;
using reko::actions::build_device_sync_resources;
using reko::actions::DeviceSyncView;
using reko::actions::pairing_invite_action;
using namespace reko::test;
using O = reko::RekoOperation;

// revoked_at empty means the peer is not revoked; any value, even 5, marks it revoked.
PeerRecord peer(std::string id, std::string name, bool pending = false, std::optional<int64_t> revoked_at = {}) {
    PeerRecord p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.pending_approval = pending;
    p.revoked_at = revoked_at;
    return p;
}

TEST(DeviceSyncResource, UnavailableOffersNothingThatCanRun) {
    // Used when the status is empty or only white space.
    const std::string fallback = "Encrypted Grayjay sync is available when the desktop secret broker is unlocked.";
    struct Case {
        std::string status;
        std::string message;
    };
    for (const Case& c :
         std::vector<Case>{{"Secret broker locked", "Secret broker locked"}, {"  \n", fallback}, {"", fallback}}) {
        // The view is unavailable but holds a peer, so an empty children list shows that peers are
        // hidden while unavailable.
        DeviceSyncView view{false, c.status, {peer("p1", "Phone")}};
        const Resource resource = build_device_sync_resources(view);
        EXPECT_EQ(resource.address(), "reko.device-sync");
        EXPECT_EQ(resource.kind(), "reko.device-sync");
        EXPECT_EQ(resource.label(), "Grayjay device sync (unavailable)");
        EXPECT_EQ(action_names(resource), (std::vector<std::string>{"pair", "sync"}));
        for (const auto& spec : resource.actions()) {
            ASSERT_TRUE(spec.unavailability().has_value()) << spec.name();
            EXPECT_EQ(spec.unavailability()->code, "grayjay_sync_unavailable");
            EXPECT_EQ(spec.unavailability()->message, c.message) << spec.name();
        }
        EXPECT_TRUE(resource.children().empty());
    }
}

TEST(DeviceSyncResource, AvailableOffersPairingSyncAndEachDevice) {
    struct Case {
        std::string name;
        std::vector<PeerRecord> peers;
        std::vector<std::string> actions;
        std::vector<std::string> devices;
    };
    // sync needs a peer that is neither pending nor revoked; a pending peer still gets a child; a
    // revoked peer gets none.
    const std::vector<Case> cases = {
        {"no devices", {}, {"pair"}, {}},
        {"only pending", {peer("p1", "Phone", true)}, {"pair"}, {"reko.device:p1"}},
        {"one active, one revoked",
         {peer("p1", "Phone"), peer("p2", "Tablet", false, 1700000000)},
         {"pair", "sync"},
         {"reko.device:p1"}},
        {"revoked only", {peer("p2", "Tablet", false, 5)}, {"pair"}, {}},
    };
    for (const Case& c : cases) {
        const Resource resource = build_device_sync_resources(DeviceSyncView{true, "Ready", c.peers});
        EXPECT_EQ(resource.label(), "Grayjay device sync") << c.name;
        EXPECT_EQ(action_names(resource), c.actions) << c.name;
        EXPECT_EQ(addresses(resource), c.devices) << c.name;
        for (const auto& spec : resource.actions()) EXPECT_TRUE(spec.is_available()) << c.name << " " << spec.name();
    }
}

TEST(DeviceSyncResource, PendingDevicesAreApprovedOthersRevoked) {
    const Resource resource =
        build_device_sync_resources(DeviceSyncView{true, "", {peer("p1", "Phone\tA", true), peer("p2", "Laptop")}});
    const Resource& pending = child(resource, "reko.device:p1");
    EXPECT_EQ(pending.kind(), "reko.device");
    // The tab in the peer name becomes a space in the label.
    EXPECT_EQ(pending.label(), "Phone A");
    EXPECT_EQ(action_names(pending), std::vector<std::string>{"approve"});
    const auto& approve = action(pending, "approve");
    EXPECT_EQ(approve.label(), "Approve device");
    EXPECT_TRUE(approve.is_privileged());
    EXPECT_FALSE(approve.is_destructive());
    EXPECT_EQ(approve.contract().reversibility, 0);
    EXPECT_EQ(operation(approve), O(O::ApproveDevice{"p1"}));

    const Resource& active = child(resource, "reko.device:p2");
    EXPECT_EQ(action_names(active), std::vector<std::string>{"revoke"});
    const auto& revoke = action(active, "revoke");
    EXPECT_EQ(revoke.label(), "Revoke device access");
    EXPECT_TRUE(revoke.is_destructive());
    EXPECT_EQ(revoke.contract().reversibility, 0);
    EXPECT_EQ(operation(revoke), O(O::RevokeDevice{"p2"}));

    const auto& sync = action(resource, "sync");
    EXPECT_EQ(sync.label(), "Sync approved devices now");
    EXPECT_EQ(sync.contract().reversibility, 0);
    EXPECT_EQ(operation(sync), O(O::SyncDevices{}));
}

// No fixed payload is set, so the payload is built from the arguments: one required, redacted
// "invite" string whose schema bounds it to 1 to 16384 characters.
TEST(PairingInviteAction, TakesOneRedactedBoundedInvite) {
    const auto pair = pairing_invite_action();
    EXPECT_EQ(pair.name(), "pair");
    EXPECT_EQ(pair.label(), "Pair using invite");
    EXPECT_EQ(pair.prompt(), "Paste a Grayjay pairing invite");
    EXPECT_TRUE(pair.is_privileged());
    EXPECT_EQ(pair.operation_class(), mavo_actions::OperationClass::Effect);
    EXPECT_EQ(pair.contract().reversibility, 2);
    EXPECT_EQ(pair.fixed_payload(), nullptr);
    ASSERT_TRUE(pair.params().has_value());
    ASSERT_EQ(pair.params()->size(), 1u);
    const auto& invite = pair.params()->front();
    EXPECT_EQ(invite.name(), "invite");
    EXPECT_EQ(invite.description(), "Grayjay pairing invite; redacted from logs and history");
    EXPECT_TRUE(invite.is_required());
    EXPECT_TRUE(invite.is_redacted());
    EXPECT_EQ(invite.schema().value("minLength", 0), 1);
    EXPECT_EQ(invite.schema().value("maxLength", 0), 16384);

    struct Case {
        mavo::json::Json args;
        std::string invite;
    };
    // An empty argument object still builds, giving an empty invite, so build_json enforces
    // neither the required flag nor minLength.
    for (const Case& c : std::vector<Case>{{{{"invite", "grayjay://pair/abc"}}, "grayjay://pair/abc"},
                                           {mavo::json::Json::object(), ""}}) {
        auto payload = pair.build_json(ActionArgs(c.args));
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(payload->kind, reko::k_reko_operation_kind);
        auto decoded = reko::reko_operation_from_json(payload->json);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, O(O::PairDevice{c.invite}));
    }
}

}  // namespace
