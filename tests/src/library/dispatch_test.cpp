/*
 * Checks how RekoAction values travel through the action registry and the device-sync import.
 * Registering the decoder for the "reko.action" kind twice leaves one decoder, and a JSON payload
 * decodes to a typed action whose debug text and kind are checked. Malformed payloads become
 * Decode errors naming the kind and a cause. Queue and reply actions carry the marker, both on the
 * typed action and on its spec. Importing a pulled action either applies it, sets the caller's
 * flag and leaves one report, or refuses it with a warning and no write.
 */
#include <string>

#include <gtest/gtest.h>

#include "action_tree/specs.h"
#include "library/device_sync_import.h"
#include "library/dispatch.h"
#include "platform/base/log.h"
#include "tests/support/doc_paths.h"

namespace reko {
namespace {

using mavo::json::Json;
using mavo_actions::ActionError;
using mavo_actions::ActionRegistry;
using mavo_actions::EncodedAction;
using A = RekoAction;

TEST(RekoActionDecoder, RegisteredTwiceLeavesOneThatDecodes) {
    ActionRegistry registry;
    // The second registration must not add a second decoder for the same kind.
    register_action_decoder(registry);
    register_action_decoder(registry);
    EXPECT_EQ(registry.decoder_count(), 1u);
    EXPECT_TRUE(registry.has_decoder("reko.action"));

    // The payload is externally tagged JSON: the variant name is the key, and its fields form the
    // object.
    auto liked = registry.decode(EncodedAction{"reko.action", R"({"LikeVideo":{"video_id":"a"}})"});
    ASSERT_TRUE(liked.has_value()) << liked.error().debug();
    EXPECT_EQ((*liked)->debug(), R"(LikeVideo { video_id: "a" })");
    EXPECT_EQ((*liked)->kind(), "reko.action");
}

TEST(RekoActionDecoder, MalformedPayloadsAreDecodeErrorsNamingTheKind) {
    ActionRegistry registry;
    register_typed_action(registry, "reko.action");
    // Each payload fails differently: no variant, empty text, not JSON, a SetVideoLiked array with
    // one element where two are needed, a bare string, and valid JSON followed by extra text.
    const char* cases[] = {"{}",
                           "",
                           "not json",
                           R"({"SetVideoLiked":["a"]})",
                           R"("setVideoLiked")",
                           R"({"LikeVideo":{"video_id":"a"}} x)"};
    for (const char* payload : cases) {
        auto r = registry.decode(EncodedAction{"reko.action", payload});
        ASSERT_FALSE(r.has_value()) << payload;
        auto* decode = r.error().as<ActionError::Decode>();
        ASSERT_NE(decode, nullptr) << r.error().debug();
        EXPECT_EQ(decode->type_id, "reko.action");
        EXPECT_FALSE(decode->source.empty());
    }
    // The short array's error text names the variant and the element count it expected.
    auto short_array = registry.decode(EncodedAction{"reko.action", R"({"SetVideoLiked":["a"]})"});
    EXPECT_NE(short_array.error().as<ActionError::Decode>()->source.find(
                  "struct variant RekoAction::SetVideoLiked with 2 elements"),
              std::string::npos);
}

TEST(RekoActionDecoder, MarkerFollowsQueueAndReplyActions) {
    struct Case {
        RekoAction action;
        bool marker;
    };
    // Queueing and comment-reply actions are marked; liking a video or a comment is not. The spec
    // reports the same answer as 1 or 0.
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

TEST(DeviceSyncImport, AppliedActionsSetTheFlagAndRefusedOnesWarn) {
    mavo::doc::Document doc;
    mavo_actions::ActionHost host;
    bool changed = false;
    mavo::log::Capture logs;

    // ToggleSubscription is refused on import: the flag stays false, no "reko" map is made, and a
    // warning with this message, target and level must appear among the captured logs.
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

    // SetSubscription is applied: the flag turns true, the subscription is stored as true, and the
    // host holds one report naming the import source, the document id and the action's title.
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
