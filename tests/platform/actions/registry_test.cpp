/*
 * Tests ActionRegistry decoding and the text forms around it. Each kind maps to one decoder,
 * registering the kind again replaces it, and decode refuses unknown kinds, payloads the decoder
 * rejects and payloads over k_max_payload_bytes, the last before the decoder runs. NamedAction
 * does nothing on apply, and its debug text is the tag its decoder was built with, so a test can
 * tell which decoder produced it. The last two tests pin the ActionError debug strings and the
 * title action_context derives from a JSON variant name.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/actions/action_context.h"
#include "platform/actions/action_registry.h"
#include "platform/base/json.h"

namespace mavo_actions {
namespace {

using mavo::json::Json;

class NamedAction : public TypedAction {
public:
    explicit NamedAction(std::string tag) : tag_(std::move(tag)) {}
    std::string_view kind() const override { return "test.kind"; }
    // Both to_json and debug give the tag, so a decoded object names the decoder that built it.
    Json to_json() const override { return tag_; }
    std::string debug() const override { return tag_; }
    mavo::Result<void, ActionError> apply(mavo::doc::Document&) const override { return mavo::Ok{}; }
    bool marker() const override { return false; }

private:
    std::string tag_;
};

// Accepts only the payload "1"; when calls is given it counts every invocation, refused ones
// included, and it must outlive the decoder because the lambda keeps the pointer.
Decoder tagging_decoder(std::string tag, int* calls = nullptr) {
    return [tag, calls](std::string_view bytes) -> mavo::Result<std::unique_ptr<TypedAction>, ActionError> {
        if (calls) ++*calls;
        if (bytes != "1") return mavo::err(ActionError::decode("test.kind", "expected 1"));
        return std::unique_ptr<TypedAction>(std::make_unique<NamedAction>(tag));
    };
}

TEST(ActionRegistry, RegisteringAKindAgainReplacesItsDecoder) {
    ActionRegistry registry;
    registry.register_typed_action("test.kind", tagging_decoder("first"));
    registry.register_typed_action("test.kind", tagging_decoder("second"));
    // Still one entry: the second registration replaced the first instead of being added beside
    // it.
    EXPECT_EQ(registry.decoder_count(), 1u);
    auto decoded = registry.decode(EncodedAction{"test.kind", "1"});
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ((*decoded)->debug(), "second");
}

TEST(ActionRegistry, RefusesUnknownKindsBadPayloadsAndOversizedOnes) {
    ActionRegistry registry;
    int calls = 0;
    registry.register_typed_action("test.kind", tagging_decoder("t", &calls));

    auto unknown = registry.decode(EncodedAction{"other.kind", "1"});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().debug(), R"(UnknownType("other.kind"))");

    auto bad = registry.decode(EncodedAction{"test.kind", "2"});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().debug(), R"(Decode { type_id: "test.kind", source: "expected 1" })");

    // The "2" payload above already reached the decoder and raised calls to 1, so it is reset to
    // isolate the oversized case.
    calls = 0;
    // One byte over the limit is enough to be refused.
    auto huge = registry.decode(EncodedAction{"test.kind", std::string(ActionRegistry::k_max_payload_bytes + 1, ' ')});
    ASSERT_FALSE(huge.has_value());
    // Only the variant is checked here, not its text.
    ASSERT_TRUE(huge.error().is<ActionError::Decode>());
    EXPECT_EQ(calls, 0) << "an oversized payload must not reach the decoder";
}

TEST(ActionError, DebugFormsNameTheVariantAndEscapeTexts) {
    struct Case {
        ActionError error;
        const char* want;
    };
    // The refused case shows that quotes and a newline inside a text are escaped in the debug
    // form.
    const Case cases[] = {
        {ActionError::decode("reko.action", "missing field `liked`"),
         R"(Decode { type_id: "reko.action", source: "missing field `liked`" })"},
        {ActionError::encode("bad"), R"(Encode("bad"))"},
        {ActionError::automerge("engine"), R"(Automerge("engine"))"},
        {ActionError::unknown_type("x"), R"(UnknownType("x"))"},
        {ActionError::refused("say \"no\"\n"), R"(Refused("say \"no\"\n"))"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.debug(), c.want);
}

TEST(ActionContext, NamesTheActionAfterItsVariant) {
    struct Case {
        Json action;
        std::optional<std::string> variant;
        const char* title;
    };
    // A bare string or a single-key object names its variant, while an object with two keys or a
    // number gives none and the title falls back to "Action".
    const Case cases[] = {
        {Json("LegacyMigrationComplete"), "LegacyMigrationComplete", "Legacy migration complete"},
        {Json{{"SetVideoLiked", Json{{"video_id", "a"}, {"liked", true}}}}, "SetVideoLiked", "Set video liked"},
        {Json{{"A", 1}, {"B", 2}}, std::nullopt, "Action"},
        {Json(5), std::nullopt, "Action"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_variant_name(c.action), c.variant) << c.action.dump();
        ActionContext ctx = action_context(c.action, "Tests", "org.example.doc");
        EXPECT_EQ(ctx.title, c.title);
        EXPECT_EQ(ctx.source, "Tests");
        // source and document_id are passed through unchanged, whatever the action JSON holds.
        EXPECT_EQ(ctx.document_id, "org.example.doc");
    }
}

}  // namespace
}  // namespace mavo_actions
