/*
 * Tests the action layer around one sample device resource. It covers binding a spec into an
 * invocation, keeping redacted arguments out of debug text, and the emitter's queue with its
 * capacity, ordering, failure and availability rules. It also covers the input schema derived from
 * declared parameters and address lookup across nested resources. Each test builds a fresh
 * resource from device_resource, so no state passes between tests.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/actions/action_binding.h"
#include "platform/actions/action_emitter.h"
#include "platform/base/json.h"
#include "platform/base/log.h"

namespace mavo_actions {
namespace {

using mavo::json::Json;

// Searched for in debug strings; any match means a redacted value leaked.
const char* const k_secret = "s3cr3t-invite-text";

// A device resource whose "pair" action takes a redacted invite, beside a plain and an unavailable action.
Resource device_resource() {
    Resource r("app.device-sync", "app.device-sync", "Device sync");
    // A fixed payload and an Effect class, both checked later as they pass unchanged into the
    // invocation.
    r.with_action(ActionSpec("sync", "Sync now", EncodedAction{"app.operation", R"("SyncDevices")"})
                      .with_operation_class(OperationClass::Effect));
    // Marked unavailable with a reason, so availability refresh and invoke_address both treat it
    // as not offered.
    r.with_action(ActionSpec("download", "Download", EncodedAction{"app.operation", R"("Download")"})
                      .unavailable("no_storage", "No storage"));
    // Builds the payload from arguments at invocation time; a missing invite is sent as empty text
    // rather than failing.
    Resolver pair = [](const ActionArgs& args) -> mavo::Result<EncodedAction, ActionError> {
        Json op;
        op["PairDevice"]["invite"] = args.text("invite").value_or("");
        return EncodedAction::from_json("app.operation", op);
    };
    // required, redacted and the minLength schema are what input() turns into the JSON schema
    // checked below; privileged shows up on the invocation.
    r.with_action(ActionSpec("pair", "Pair", pair)
                      .with_params({ActionParam::text("invite").required().redacted().with_schema({{"minLength", 1}})})
                      .privileged());
    return r;
}

TEST(ActionBinding, InvocationCarriesTheSpecsPayloadAndDeclarations) {
    // Binds with no arguments; an unknown action name gives no binding at all rather than a
    // failing invocation.
    auto binding = ActionBinding::unit_for(device_resource(), "sync");
    ASSERT_TRUE(binding.has_value());
    auto inv = binding->invocation();
    ASSERT_TRUE(inv.has_value());
    EXPECT_EQ(inv->address, (ActionAddress{"app.device-sync", "sync"}));
    EXPECT_EQ(inv->action, (EncodedAction{"app.operation", R"("SyncDevices")"}));
    EXPECT_EQ(inv->operation_class, OperationClass::Effect);
    EXPECT_FALSE(ActionBinding::unit_for(device_resource(), "missing").has_value());
}

TEST(ActionBinding, StaticArgumentsReachTheResolver) {
    // Fixed arguments given at binding time feed the resolver, whose JSON is compared as a string,
    // so key order and spacing matter.
    auto binding = ActionBinding::static_json(device_resource(), "pair", Json{{"invite", "abc"}});
    ASSERT_TRUE(binding.has_value());
    auto inv = binding->invocation();
    ASSERT_TRUE(inv.has_value());
    EXPECT_EQ(inv->action.json, R"({"PairDevice":{"invite":"abc"}})");
    EXPECT_TRUE(inv->privileged);
}

TEST(ActionBinding, RedactedValuesStayOutOfDebugForms) {
    auto binding = ActionBinding::static_json(device_resource(), "pair", Json{{"invite", k_secret}});
    ASSERT_TRUE(binding.has_value());
    auto inv = binding->invocation();
    ASSERT_TRUE(inv.has_value());
    ASSERT_NE(inv->action.json.find(k_secret), std::string::npos);  // the handler still gets it
    // Both the binding's and the invocation's debug forms must hide the value, while the handler
    // payload keeps it.
    EXPECT_EQ(binding->debug().find(k_secret), std::string::npos) << binding->debug();
    EXPECT_EQ(inv->debug().find(k_secret), std::string::npos) << inv->debug();

    // A spec without redacted parameters still shows its payload in debug, so redaction does not
    // blank every debug form.
    auto plain = ActionBinding::unit_for(device_resource(), "sync")->invocation();
    EXPECT_NE(plain->debug().find("SyncDevices"), std::string::npos);
}

TEST(ActionEmitter, FullBacklogEvictsTheOldestAndWarns) {
    ActionEmitter emitter(*ActionBinding::unit_for(device_resource(), "pair"));
    int n = 0;
    // Each emit asks the provider for fresh arguments, so invites are numbered 0, 1, 2 and so on
    // in emit order.
    emitter.set_argument_provider([&] { return Json{{"invite", std::to_string(n++)}}; });
    mavo::log::Capture logs;
    // 65 emits into a backlog of 64: invite 0 is evicted, so the oldest one left is invite 1.
    for (int i = 0; i < 65; ++i) ASSERT_TRUE(*emitter.emit());
    EXPECT_EQ(emitter.pending(), ActionEmitter::k_backlog_capacity);
    EXPECT_EQ(emitter.take()->action.json, R"({"PairDevice":{"invite":"1"}})");

    auto events = logs.events();
    // Exactly one warning, because only the 65th emit overflows.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, mavo::log::Level::Warn);
    EXPECT_EQ(events[0].message, "control invocation backlog full; evicting oldest intent");
    ASSERT_EQ(events[0].fields.size(), 1u);
    EXPECT_EQ(events[0].fields[0].name, "capacity");
    EXPECT_EQ(events[0].fields[0].value, "64");
}

TEST(ActionEmitter, TakesInvocationsInEmitOrder) {
    ActionEmitter emitter(*ActionBinding::unit_for(device_resource(), "pair"));
    int n = 0;
    emitter.set_argument_provider([&] { return Json{{"invite", std::to_string(n++)}}; });
    // Below capacity nothing is evicted, and take returns them first in, first out until the queue
    // is empty.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(emitter.emit());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(emitter.take()->action.json, R"({"PairDevice":{"invite":")" + std::to_string(i) + R"("}})");
    EXPECT_FALSE(emitter.take().has_value());
}

TEST(ActionEmitter, ResolverFailureIsReturnedAndNothingQueued) {
    Resource r("app.x", "app.x", "X");
    r.with_action(ActionSpec("go", "Go", Resolver([](const ActionArgs&) -> mavo::Result<EncodedAction, ActionError> {
                                 return mavo::err(ActionError::refused("no"));
                             })));
    ActionEmitter emitter(*ActionBinding::unit_for(r, "go"));
    auto result = emitter.emit();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().debug(), R"(Refused("no"))");
    // A failed resolve leaves the backlog empty rather than queueing anything.
    EXPECT_EQ(emitter.pending(), 0u);
}

TEST(ActionEmitter, AvailabilityFollowsTheResourcesAndDropsPendingWhenLost) {
    struct Case {
        const char* name;
        std::vector<Resource> roots;
        bool available;
    };
    Resource without_sync("app.device-sync", "app.device-sync", "Device sync");
    const Case cases[] = {
        {"still offered", {device_resource()}, true},
        {"action gone", {without_sync}, false},
        {"resource gone", {}, false},
    };
    for (const Case& c : cases) {
        ActionEmitter emitter(*ActionBinding::unit_for(device_resource(), "sync"));
        // One invocation is pending before the refresh, to show whether losing availability drops
        // it.
        ASSERT_TRUE(*emitter.emit());
        // Availability is recomputed from the given roots: the sync action must still be offered
        // under the same resource id.
        refresh_emitter_availability(emitter, ResourceAvailability(c.roots));
        EXPECT_EQ(emitter.is_available(), c.available) << c.name;
        EXPECT_EQ(emitter.pending(), c.available ? 1u : 0u) << c.name;
        // A disabled emitter ignores clicks without an error.
        auto again = emitter.emit();
        ASSERT_TRUE(again.has_value());
        // emit's value reports whether it queued: true while available, false once disabled.
        EXPECT_EQ(*again, c.available) << c.name;
    }

    ActionEmitter download(*ActionBinding::unit_for(device_resource(), "download"));
    // A spec marked unavailable stays unavailable even though its resource is present.
    refresh_emitter_availability(download, ResourceAvailability({device_resource()}));
    EXPECT_FALSE(download.is_available());
}

TEST(ActionSpec, DerivedInputDescribesParameters) {
    Resource resource = device_resource();
    const ActionSpec* spec = resource.find_action("pair");
    ASSERT_NE(spec, nullptr);
    ASSERT_NE(spec->input(), nullptr);
    const Json& input = *spec->input();
    // required() and redacted() become the schema's required list and writeOnly, and with_schema
    // adds minLength to the property.
    EXPECT_EQ(input["required"], Json::array({"invite"}));
    EXPECT_EQ(input["properties"]["invite"]["type"], "string");
    EXPECT_EQ(input["properties"]["invite"]["minLength"], 1);
    EXPECT_EQ(input["properties"]["invite"]["writeOnly"], true);
}

TEST(ActionSpec, UnavailableReplacesTheEarlierReason) {
    ActionSpec spec("x", "X", EncodedAction{"k", "null"});
    // A later unavailable call overwrites the reason rather than adding to it.
    spec.unavailable("a", "first").unavailable("b", "second");
    ASSERT_TRUE(spec.unavailability().has_value());
    EXPECT_EQ(*spec.unavailability(), (Unavailability{"b", "second"}));
}

TEST(EnforceOperationType, RefusesAPayloadOfAnotherKind) {
    // The kind must equal the expected one; a payload of another kind is refused.
    EXPECT_TRUE(enforce_operation_type(EncodedAction{"app.operation", "1"}, "app.operation").has_value());
    auto refused = enforce_operation_type(EncodedAction{"app.action", "1"}, "app.operation");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<ActionError::Refused>());
}

TEST(ActionArgs, TextReadsOnlyTextValues) {
    // text() yields only string values; a number, a missing key and a non-object argument all give
    // none.
    ActionArgs args(Json{{"value", "hi"}, {"n", 3}});
    EXPECT_EQ(args.text("value"), "hi");
    EXPECT_FALSE(args.text("n").has_value());
    EXPECT_FALSE(args.text("absent").has_value());
    EXPECT_FALSE(ActionArgs(Json::array()).text("value").has_value());
}

TEST(FindResource, SearchesEveryLevelOfEveryRoot) {
    Resource leaf("a.leaf", "k", "Leaf");
    Resource mid("a.mid", "k", "Mid");
    mid.with_child(leaf);
    Resource root("a", "k", "A");
    root.with_child(mid);
    // The match sits two levels under the second root, so the search must pass the first root and
    // go into children.
    std::vector<Resource> roots{Resource("b", "k", "B"), root};
    ASSERT_NE(find_resource(roots, "a.leaf"), nullptr);
    EXPECT_EQ(find_resource(roots, "a.leaf")->label(), "Leaf");
    EXPECT_EQ(find_resource(roots, "a.none"), nullptr);
}

TEST(InvokeAddress, InvokesOfferedActionsOnly) {
    Resource root("app", "app", "App");
    root.with_child(device_resource());
    std::vector<Resource> roots{root};
    struct Case {
        ActionAddress address;
        const char* payload;  // null: refused
    };
    // Covers an offered action, one resolved with the given arguments, an unavailable one, an
    // unknown action and an unknown resource; each failure must be a Refused error.
    const Case cases[] = {
        {{"app.device-sync", "sync"}, R"("SyncDevices")"},
        {{"app.device-sync", "pair"}, R"({"PairDevice":{"invite":"x"}})"},
        {{"app.device-sync", "download"}, nullptr},
        {{"app.device-sync", "missing"}, nullptr},
        {{"app.gone", "sync"}, nullptr},
    };
    for (const Case& c : cases) {
        // Every case gets the same invite argument; the action without parameters ignores it.
        auto inv = invoke_address(roots, c.address, ActionArgs(Json{{"invite", "x"}}));
        if (c.payload == nullptr) {
            ASSERT_FALSE(inv.has_value()) << c.address.encode();
            EXPECT_TRUE(inv.error().is<ActionError::Refused>());
        } else {
            ASSERT_TRUE(inv.has_value()) << c.address.encode();
            EXPECT_EQ(inv->action.json, c.payload);
        }
    }
}

}  // namespace
}  // namespace mavo_actions
