/*
 * Checks the builders that turn a program operation or document action into an action spec.
 * operation_action_spec and reko_action_spec must stamp the class, contract and fixed payload that
 * match what they wrap, and parameter-driven specs must turn caller arguments into payloads. Each
 * test builds specs directly, then reads them back or drives them through a Resource and
 * ActionBinding::static_json to get the invocation. The pairing tests also check that a redacted
 * invite reaches the payload but never the debug text of the invocation or of a refusal.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "action_tree/specs.h"
#include "model/text_format.h"
#include "platform/actions/action_binding.h"
#include "platform/base/json.h"

namespace reko {
namespace {

using mavo::json::Json;
using mavo_actions::ActionArgs;
using mavo_actions::ActionContract;
using mavo_actions::ActionError;
using mavo_actions::OperationClass;
using A = RekoAction;
using O = RekoOperation;

TEST(OperationSpecs, CarryTheClassAndContractOfTheirOperation) {
    // The expected contracts are compared whole, so changing any field of the builder's mapping
    // for interface or effect operations fails every case of that class.
    const ActionContract interface { {}, 0, 0, 0, 0, 1 };
    const ActionContract effect{{}, 0, 2, 0, 1, 3};
    struct Case {
        RekoOperation operation;
        OperationClass cls;
        ActionContract contract;
    };
    // Three interface and three effect operations cover both branches of the class mapping; the
    // name and label passed in play no part in what is checked.
    const Case cases[] = {
        {O::Navigate{Route::home()}, OperationClass::Interface, interface},
        {O::TogglePlayback{}, OperationClass::Interface, interface},
        {O::OpenPlaylist{"p"}, OperationClass::Interface, interface},
        {O::Download{"v"}, OperationClass::Effect, effect},
        {O::ClearHistory{}, OperationClass::Effect, effect},
        {O::Share{"v"}, OperationClass::Effect, effect},
    };
    for (const Case& c : cases) {
        auto spec = operation_action_spec("x", "X", c.operation);
        ASSERT_TRUE(spec.has_value());
        // Streaming fmt() on failure names the operation whose case broke, since the loop itself
        // gives no hint.
        EXPECT_EQ(spec->operation_class(), c.cls) << c.operation.fmt();
        EXPECT_EQ(spec->contract(), c.contract) << c.operation.fmt();
        EXPECT_EQ(spec->marker(), 0);
        ASSERT_NE(spec->fixed_payload(), nullptr);
        EXPECT_EQ(spec->fixed_payload()->kind, "reko.operation");
        // The fixed payload must equal the operation's own JSON encoding, so decoding it later
        // gives back the same operation.
        EXPECT_EQ(spec->fixed_payload()->json, reko_operation_to_json(c.operation));
    }
    // A document action spec carries no operation class but still the effect contract, and its
    // payload is tagged as an action rather than an operation.
    auto doc_spec = reko_action_spec("like", "Like video", A::SetVideoLiked{"v", true});
    EXPECT_EQ(doc_spec.operation_class(), OperationClass::None);
    EXPECT_EQ(doc_spec.contract(), effect);
    EXPECT_EQ(doc_spec.fixed_payload()->kind, "reko.action");
    // Sharing has its own contract naming the clipboard and sharing capabilities, distinct from
    // the plain effect contract used above.
    EXPECT_EQ(share_contract(), (ActionContract{{"clipboard", "sharing"}, 0, 0, 0, 1, 3}));
}

TEST(PairOperationResolver, BuildsPairDeviceAndChecksTheKind) {
    struct Case {
        const char* name;
        Json args;
        const char* expected_kind;
        const char* want;  // null: refused
    };
    // The third case passes an invite but expects a refusal, because the declared kind handed in
    // is the action kind, not the operation kind the resolver builds.
    const Case cases[] = {
        {"invite given", Json{{"invite", "abc"}}, "reko.operation", R"({"PairDevice":{"invite":"abc"}})"},
        {"invite absent counts as empty", Json::object(), "reko.operation", R"({"PairDevice":{"invite":""}})"},
        {"declared for another kind", Json{{"invite", "abc"}}, "reko.action", nullptr},
    };
    for (const Case& c : cases) {
        auto r = pair_operation_resolver(c.expected_kind, ActionArgs(c.args));
        if (c.want == nullptr) {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_TRUE(r.error().is<ActionError::Refused>()) << c.name;
            // The refusal's debug text must not contain the invite, so a kind mismatch cannot copy
            // the pasted value into diagnostics.
            EXPECT_EQ(r.error().debug().find("abc"), std::string::npos) << c.name;
        } else {
            ASSERT_TRUE(r.has_value()) << c.name;
            EXPECT_EQ(r->kind, "reko.operation");
            EXPECT_EQ(r->json, c.want) << c.name;
        }
    }
}

TEST(ParameterSpecs, ReplyActionResolvesTheValueArgument) {
    mavo_actions::Resource comment("reko.comment:vid#00ff", "reko.comment", "Ann: hi");
    // The lambda receives the typed text and delegates to reply_payload_builder with a fixed
    // comment key, which is why that key appears in the expected action below.
    comment.with_action(
        text_parameter_action_spec("reply", "Reply to comment", "Reply", "your reply…", 1,
                                   [](std::string_view text) { return reply_payload_builder("vid#00ff", text); }));
    const auto* spec = comment.find_action("reply");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->marker(), 1);
    ASSERT_TRUE(spec->params().has_value());
    ASSERT_EQ(spec->params()->size(), 1u);
    EXPECT_EQ((*spec->params())[0].name(), "value");
    EXPECT_TRUE((*spec->params())[0].is_required());
    EXPECT_EQ((*spec->params())[0].placeholder(), "your reply…");

    struct Case {
        Json args;
        std::string text;
    };
    // A missing value argument still resolves here, producing a reply with empty text rather than
    // an error.
    const Case cases[] = {{Json{{"value", "great"}}, "great"}, {Json::object(), ""}};
    for (const Case& c : cases) {
        // static_json finds the action by name on the resource and binds the JSON arguments; the
        // dereference assumes that lookup succeeded.
        auto inv = mavo_actions::ActionBinding::static_json(comment, "reply", c.args)->invocation();
        ASSERT_TRUE(inv.has_value());
        auto action = reko_action_from_json(inv->action.json);
        ASSERT_TRUE(action.has_value());
        // The expected reply id is recomputed from the same key and text, so the test holds only
        // while reply_id gives equal results for equal inputs.
        EXPECT_EQ(*action, RekoAction(A::SetCommentReply{"vid#00ff", reply_id("vid#00ff", c.text), c.text, true}));
    }
}

TEST(PairingSpec, ResolvesThroughItsDeclaredKindAndHidesTheInvite) {
    // The resolver is given to the spec together with the declared kind, so it receives the
    // operation kind and accepts it here.
    auto spec = parameter_operation_spec(
        "pair", "Pair using invite", "Paste a Grayjay pairing invite", OperationClass::Effect, "reko.operation",
        {mavo_actions::ActionParam::text("invite").required().redacted()}, pair_operation_resolver);
    EXPECT_EQ(spec.operation_class(), OperationClass::Effect);
    EXPECT_EQ(spec.prompt(), "Paste a Grayjay pairing invite");
    ASSERT_NE(spec.input(), nullptr);
    mavo_actions::Resource sync("reko.device-sync", "reko.device-sync", "Grayjay device sync");
    sync.with_action(spec);
    auto inv = mavo_actions::ActionBinding::static_json(sync, "pair", Json{{"invite", "TOPSECRET"}})->invocation();
    ASSERT_TRUE(inv.has_value());
    // The real invite still reaches the payload, so redaction only changes diagnostics, not what
    // is executed.
    EXPECT_EQ(inv->action.json, R"({"PairDevice":{"invite":"TOPSECRET"}})");
    EXPECT_EQ(inv->debug().find("TOPSECRET"), std::string::npos);
}

}  // namespace
}  // namespace reko
