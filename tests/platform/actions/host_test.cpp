/*
 * Tests how ActionHost runs a typed action against a Document. A successful dispatch lands both
 * writes as one committed change and queues one report built from the context. A failure midway
 * undoes the action's own writes, queues nothing and logs one warning. TwoWrites is the probe
 * action whose failure point each test chooses, and has_key reads a root key back. The last test
 * sends encoded payloads through an ActionRegistry, so a decode failure or an unknown kind ends on
 * the same failure path as a refused apply.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/actions/action_host.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/doc/document.h"

namespace mavo_actions {
namespace {

using mavo::doc::Document;
using mavo::json::Json;

// Writes "a" then, when told to, fails before writing "b": a half-applied action.
class TwoWrites : public TypedAction {
public:
    explicit TwoWrites(bool fail_midway) : fail_midway_(fail_midway) {}
    std::string_view kind() const override { return "test.writes"; }
    // A single key naming the variant is the shape action_context reads to derive the report
    // title, which is how the first test expects "Two writes".
    Json to_json() const override { return Json{{"TwoWrites", Json{{"fail", fail_midway_}}}}; }
    std::string debug() const override { return "TwoWrites"; }
    // Returns at the first failure, so with fail_midway_ set "a" is already in the document when
    // the error comes back, and only the host can undo it.
    mavo::Result<void, ActionError> apply(Document& doc) const override {
        if (!doc.put(mavo::doc::ROOT, "a", true)) return mavo::err(ActionError::automerge("put a"));
        if (fail_midway_) return mavo::err(ActionError::refused("stopped midway"));
        if (!doc.put(mavo::doc::ROOT, "b", true)) return mavo::err(ActionError::automerge("put b"));
        return mavo::Ok{};
    }
    // Returns true so the first test can check that the report's marker flag comes from the
    // action.
    bool marker() const override { return true; }

private:
    bool fail_midway_;
};

// True only when the lookup succeeds and a value is present at the key; the outer check covers the
// lookup, the inner one the value.
bool has_key(const Document& doc, std::string_view key) {
    auto v = doc.get(mavo::doc::ROOT, key);
    return v && v->has_value();
}

TEST(ActionHost, AppliesAnActionAsOneChangeAndReportsIt) {
    Document doc;
    ActionHost host;
    // Captured before dispatch so the test can show that a new change was committed.
    auto heads_before = doc.heads();
    auto applied = host.dispatch_with_context(doc, TwoWrites(false),
                                              action_context(TwoWrites(false).to_json(), "Tests", "org.test.doc"));
    ASSERT_TRUE(applied.has_value());
    EXPECT_TRUE(has_key(doc, "a"));
    EXPECT_TRUE(has_key(doc, "b"));
    // No pending operations together with changed heads shows the writes were committed, not left
    // open.
    EXPECT_EQ(doc.pending_ops(), 0u);
    EXPECT_NE(doc.heads(), heads_before);

    auto reports = host.take_output();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type_id, "test.writes");
    EXPECT_EQ(reports[0].title, "Two writes");
    EXPECT_EQ(reports[0].source, "Tests");
    EXPECT_EQ(reports[0].document_id, "org.test.doc");
    EXPECT_TRUE(reports[0].marker);
    EXPECT_TRUE(reports[0].changed());
    // take_output drains the queue, so a second call right after returns nothing.
    EXPECT_TRUE(host.take_output().empty());
}

TEST(ActionHost, AFailedActionLeavesNoWritesAndIsLogged) {
    Document doc;
    ASSERT_TRUE(doc.put(mavo::doc::ROOT, "earlier", true));  // someone else's pending write survives
    ActionHost host;
    mavo::log::Capture logs;
    // A bare string is enough context here because this test never reads the title.
    auto applied = host.dispatch_with_context(doc, TwoWrites(true), action_context(Json("TwoWrites"), "Tests", "doc"));
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().debug(), R"(Refused("stopped midway"))");
    // The "a" written before the refusal has been rolled back.
    EXPECT_FALSE(has_key(doc, "a"));
    EXPECT_TRUE(has_key(doc, "earlier"));
    EXPECT_TRUE(host.take_output().empty());

    auto events = logs.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, mavo::log::Level::Warn);
    EXPECT_EQ(events[0].message, "action dispatch failed");
    // The single field carries the error's debug text, the same string that
    // applied.error().debug() gives.
    ASSERT_EQ(events[0].fields.size(), 1u);
    EXPECT_EQ(events[0].fields[0].value, R"(Refused("stopped midway"))");
}

TEST(ActionHost, EncodedPayloadsGoThroughTheirKindsDecoder) {
    ActionRegistry registry;
    registry.register_typed_action(
        "test.writes", [](std::string_view bytes) -> mavo::Result<std::unique_ptr<TypedAction>, ActionError> {
            if (bytes == "ok") return std::unique_ptr<TypedAction>(std::make_unique<TwoWrites>(false));
            return mavo::err(ActionError::decode("test.writes", "expected ok"));
        });
    struct Case {
        EncodedAction payload;
        bool applied;
        const char* error;
    };
    const Case cases[] = {
        {{"test.writes", "ok"}, true, ""},
        {{"test.writes", "nope"}, false, R"(Decode { type_id: "test.writes", source: "expected ok" })"},
        {{"test.other", "ok"}, false, R"(UnknownType("test.other"))"},
    };
    // A fresh document, host and log capture per case keeps one case's write or log event out of
    // the next.
    for (const Case& c : cases) {
        Document doc;
        ActionHost host;
        mavo::log::Capture logs;
        // Null action JSON suffices because the case table checks no titles.
        auto r = host.dispatch_encoded(registry, doc, c.payload, action_context(Json(nullptr), "Tests", "doc"));
        EXPECT_EQ(r.has_value(), c.applied) << c.payload.json;
        // Decode and lookup failures must stop before apply runs, so "a" exists exactly when the
        // dispatch succeeded.
        EXPECT_EQ(has_key(doc, "a"), c.applied) << c.payload.json;
        if (!c.applied) {
            EXPECT_EQ(r.error().debug(), c.error);
            ASSERT_EQ(logs.events().size(), 1u);
            EXPECT_EQ(logs.events()[0].message, "action dispatch failed");
        }
    }
}

}  // namespace
}  // namespace mavo_actions
