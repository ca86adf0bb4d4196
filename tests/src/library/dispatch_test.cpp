#include <string>

#include <gtest/gtest.h>

#include "action/decode.h"
#include "library/device_sync_import.h"
#include "library_fixture.h"
#include "model/text_helpers.h"
#include "platform/actions/action_binding.h"
#include "platform/base/log.h"

namespace reko {
namespace {

using mavo::json::Json;
using mavo_actions::ActionArgs;
using mavo_actions::ActionContract;
using mavo_actions::ActionError;
using mavo_actions::ActionRegistry;
using mavo_actions::EncodedAction;
using mavo_actions::OperationClass;
using A = RekoAction;
using O = RekoOperation;

TEST(RekoActionDecoder, RegisteredTwiceLeavesOneThatDecodes) {
    ActionRegistry registry;
    register_action_decoder(registry);
    register_action_decoder(registry);
    EXPECT_EQ(registry.decoder_count(), 1u);
    EXPECT_TRUE(registry.has_decoder("reko.action"));

    auto liked = registry.decode(EncodedAction{"reko.action", R"({"LikeVideo":{"video_id":"a"}})"});
    ASSERT_TRUE(liked.has_value()) << liked.error().debug();
    EXPECT_EQ((*liked)->debug(), R"(LikeVideo { video_id: "a" })");
    EXPECT_EQ((*liked)->kind(), "reko.action");
}

TEST(RekoActionDecoder, MalformedPayloadsAreDecodeErrorsNamingTheKind) {
    ActionRegistry registry;
    register_typed_action(registry, "reko.action");
    const char* cases[] = {"{}", "", "not json", R"({"SetVideoLiked":["a"]})", R"("setVideoLiked")", R"({"LikeVideo":{"video_id":"a"}} x)"};
    for (const char* payload : cases) {
        auto r = registry.decode(EncodedAction{"reko.action", payload});
        ASSERT_FALSE(r.has_value()) << payload;
        auto* decode = r.error().as<ActionError::Decode>();
        ASSERT_NE(decode, nullptr) << r.error().debug();
        EXPECT_EQ(decode->type_id, "reko.action");
        EXPECT_FALSE(decode->source.empty());
    }
    auto short_array = registry.decode(EncodedAction{"reko.action", R"({"SetVideoLiked":["a"]})"});
    EXPECT_NE(short_array.error().as<ActionError::Decode>()->source.find("struct variant RekoAction::SetVideoLiked with 2 elements"),
              std::string::npos);
}

TEST(RekoActionDecoder, MarkerFollowsQueueAndReplyActions) {
    struct Case {
        RekoAction action;
        bool marker;
    };
    const Case cases[] = {
        {A::AddToQueue{"v"}, true},
        {A::SetQueueMembership{"v", false}, true},
        {A::ReplyToComment{"v", 0, "", "t"}, true},
        {A::SetCommentReply{"c", "r", "t", true}, true},
        {A::SetVideoLiked{"v", true}, false},
        {A::LikeComment{"v", 0, ""}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RekoTypedAction(c.action).marker(), c.marker) << c.action.fmt();
        EXPECT_EQ(reko_action_spec("x", "X", c.action).marker(), c.marker ? 1 : 0) << c.action.fmt();
    }
}

TEST(DecodeOperation, OnlyTakesItsOwnKind) {
    EXPECT_FALSE(decode_operation("reko.action", R"("TogglePlayback")").has_value());
    EXPECT_FALSE(decode_operation("reko.operation.extra", R"("TogglePlayback")").has_value());

    auto ok = decode_operation("reko.operation", R"({"OpenVideo":{"video_id":"v"}})");
    ASSERT_TRUE(ok.has_value());
    ASSERT_TRUE(ok->has_value());
    EXPECT_EQ(**ok, RekoOperation(O::OpenVideo{"v"}));

    auto bad = decode_operation("reko.operation", R"({"OpenVideo":{}})");
    ASSERT_TRUE(bad.has_value());
    ASSERT_FALSE(bad->has_value());
    EXPECT_EQ(bad->error(), "missing field `video_id`");
}

TEST(DecodeOperation, ErrorsNeverQuoteAPairingInvite) {
    const std::string secret = "grayjay-invite-SECRET";
    const std::string cases[] = {
        R"({"PairDevice":")" + secret + R"("})",
        R"({"PairDevice":{"invite":")" + secret + R"(","invite":"x"}})",
        R"({"PairDevice":[")" + secret + R"(",1]})",
        R"({"PairDevice":{"invite":[")" + secret + R"("]}})",
        // Broken JSON: the parser's own text quotes the last token it read.
        R"({"PairDevice":{"invite":")" + secret,
        R"({"PairDevice":{"invite":")" + secret + "\n\"}}",
    };
    for (const std::string& payload : cases) {
        auto r = decode_operation("reko.operation", payload);
        ASSERT_TRUE(r.has_value());
        ASSERT_FALSE(r->has_value()) << payload;
        EXPECT_EQ(r->error().find(secret), std::string::npos) << r->error();
    }
}

TEST(OperationSpecs, CarryTheClassAndContractOfTheirOperation) {
    const ActionContract interface{{}, 0, 0, 0, 0, 1};
    const ActionContract effect{{}, 0, 2, 0, 1, 3};
    struct Case {
        RekoOperation operation;
        OperationClass cls;
        ActionContract contract;
    };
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
        EXPECT_EQ(spec->operation_class(), c.cls) << c.operation.fmt();
        EXPECT_EQ(spec->contract(), c.contract) << c.operation.fmt();
        EXPECT_EQ(spec->marker(), 0);
        ASSERT_NE(spec->fixed_payload(), nullptr);
        EXPECT_EQ(spec->fixed_payload()->kind, "reko.operation");
        EXPECT_EQ(spec->fixed_payload()->json, reko_operation_to_json(c.operation));
    }
    auto doc_spec = reko_action_spec("like", "Like video", A::SetVideoLiked{"v", true});
    EXPECT_EQ(doc_spec.operation_class(), OperationClass::None);
    EXPECT_EQ(doc_spec.contract(), effect);
    EXPECT_EQ(doc_spec.fixed_payload()->kind, "reko.action");
    EXPECT_EQ(share_contract(), (ActionContract{{"clipboard", "sharing"}, 0, 0, 0, 1, 3}));
}

TEST(PairOperationResolver, BuildsPairDeviceAndChecksTheKind) {
    struct Case {
        const char* name;
        Json args;
        const char* expected_kind;
        const char* want;  // null: refused
    };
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
    comment.with_action(text_parameter_action_spec("reply", "Reply to comment", "Reply", "your reply…", 1,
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
    const Case cases[] = {{Json{{"value", "great"}}, "great"}, {Json::object(), ""}};
    for (const Case& c : cases) {
        auto inv = mavo_actions::ActionBinding::static_json(comment, "reply", c.args)->invocation();
        ASSERT_TRUE(inv.has_value());
        auto action = reko_action_from_json(inv->action.json);
        ASSERT_TRUE(action.has_value());
        EXPECT_EQ(*action, RekoAction(A::SetCommentReply{"vid#00ff", reply_id("vid#00ff", c.text), c.text, true}));
    }
}

TEST(PairingSpec, ResolvesThroughItsDeclaredKindAndHidesTheInvite) {
    auto spec = parameter_operation_spec("pair", "Pair using invite", "Paste a Grayjay pairing invite", OperationClass::Effect,
                                         "reko.operation",
                                         {mavo_actions::ActionParam::text("invite").required().redacted()},
                                         pair_operation_resolver);
    EXPECT_EQ(spec.operation_class(), OperationClass::Effect);
    EXPECT_EQ(spec.prompt(), "Paste a Grayjay pairing invite");
    ASSERT_TRUE(spec.input().has_value());
    mavo_actions::Resource sync("reko.device-sync", "reko.device-sync", "Grayjay device sync");
    sync.with_action(spec);
    auto inv = mavo_actions::ActionBinding::static_json(sync, "pair", Json{{"invite", "TOPSECRET"}})->invocation();
    ASSERT_TRUE(inv.has_value());
    EXPECT_EQ(inv->action.json, R"({"PairDevice":{"invite":"TOPSECRET"}})");
    EXPECT_EQ(inv->debug().find("TOPSECRET"), std::string::npos);
}

TEST(DeviceSyncImport, AppliedActionsSetTheFlagAndRefusedOnesWarn) {
    mavo::doc::Document doc;
    mavo_actions::ActionHost host;
    bool changed = false;
    mavo::log::Capture logs;

    import_device_sync_action(host, doc, "org.reko.library", A::ToggleSubscription{"UC1"}, changed);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(test::map_path(doc, {"reko"}).has_value());
    bool warned = false;
    for (const auto& e : logs.events()) {
        if (e.message == "refused a pulled Reko device-sync action") {
            warned = true;
            EXPECT_EQ(e.target, "reko::app");
            EXPECT_EQ(e.level, mavo::log::Level::Warn);
        }
    }
    EXPECT_TRUE(warned);

    import_device_sync_action(host, doc, "org.reko.library", A::SetSubscription{"UC1", true}, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(test::value_at(doc, {"reko", "subscriptions", "UC1"}), mavo::doc::Value(true));
    auto reports = host.take_output();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].source, "Reko device sync import");
    EXPECT_EQ(reports[0].document_id, "org.reko.library");
    EXPECT_EQ(reports[0].title, "Set subscription");
}

}  // namespace
}  // namespace reko
