/*
 * Tests OwnerHistoryAction: its externally tagged JSON form, and apply_to_document, which writes
 * into the owner_history map of a Document. An entry lands under owner_history/entries keyed by
 * video id, and a clear lands under owner_history/clears keyed by clear id; the tests read them
 * back through child_map and visible_history. They also check that maps of the wrong type are
 * replaced and that engine errors are returned.
 */
#include "history_store/owner_history_action.h"

#include <gtest/gtest.h>

#include "history_store/readers.h"
#include "platform/actions/action_context.h"
#include "platform/base/json.h"

namespace {

using mavo::doc::Document;
using mavo::doc::ROOT;
using reko::OwnerHistoryAction;

TEST(OwnerHistoryAction, JsonFormIsExternallyTagged) {
    // Variants with fields become a one-key object named after the variant; the field-less
    // LegacyMigrationComplete becomes a bare string. The Clear time is the largest uint64_t, which
    // must come out with all its digits.
    const std::pair<OwnerHistoryAction, const char*> cases[] = {
        {OwnerHistoryAction::SetEntry{"abc", 1700000000000, true, "user:x:watch:abc:1700000000000"},
         R"({"SetEntry":{"video_id":"abc","watched_at_ms":1700000000000,"present":true,"mutation_id":"user:x:watch:abc:1700000000000"}})"},
        {OwnerHistoryAction::Clear{18446744073709551615u, "c"},
         R"({"Clear":{"cleared_at_ms":18446744073709551615,"clear_id":"c"}})"},
        {OwnerHistoryAction::LegacyMigrationComplete{}, R"("LegacyMigrationComplete")"},
    };
    for (const auto& [action, json] : cases) EXPECT_EQ(mavo::json::write(action.to_json_value()), json);
    // json_variant_name reads the tag back from both shapes, the object and the bare string.
    EXPECT_EQ(mavo_actions::json_variant_name(cases[0].first.to_json_value()), "SetEntry");
    EXPECT_EQ(mavo_actions::json_variant_name(cases[2].first.to_json_value()), "LegacyMigrationComplete");
}

TEST(OwnerHistoryAction, RecordIsStoredAsCompactJson) {
    Document doc;
    ASSERT_TRUE(OwnerHistoryAction(OwnerHistoryAction::SetEntry{"v", 5, false, "m\"1"}).apply_to_document(doc));
    ASSERT_TRUE(OwnerHistoryAction(OwnerHistoryAction::Clear{42, "clear-1"}).apply_to_document(doc));
    auto oh = reko::child_map(doc, ROOT, "owner_history");
    ASSERT_TRUE(oh);
    auto entry = doc.get(*reko::child_map(doc, *oh, "entries"), "v");
    ASSERT_TRUE(entry && entry->has_value());
    // The video id is the key and is not repeated in the record; the fields appear in this order,
    // without spaces, and the quote inside the mutation id is escaped.
    EXPECT_EQ(*mavo::doc::as_text(**entry), R"({"present":false,"watched_at_ms":5,"mutation_id":"m\"1"})");
    auto clear = doc.get(*reko::child_map(doc, *oh, "clears"), "clear-1");
    // A clear holds only its time, as decimal text.
    EXPECT_EQ(*mavo::doc::as_text(**clear), "42");
}

TEST(OwnerHistoryAction, ReplacesMapsOfTheWrongType) {
    Document doc;
    // owner_history starts out as text; applying a Clear must put a map in its place rather than
    // fail.
    ASSERT_TRUE(doc.put(ROOT, "owner_history", std::string("junk")));
    ASSERT_TRUE(OwnerHistoryAction(OwnerHistoryAction::Clear{1, "c"}).apply_to_document(doc));
    auto oh = reko::child_map(doc, ROOT, "owner_history");
    ASSERT_TRUE(oh);
    // The same check for the entries map inside it, which is now an integer.
    ASSERT_TRUE(doc.put(*oh, "entries", int64_t(3)));
    ASSERT_TRUE(OwnerHistoryAction(OwnerHistoryAction::SetEntry{"v", 5, true, "m"}).apply_to_document(doc));
    EXPECT_EQ(reko::visible_history(doc)->size(), 1u);
    // Only the two maps remain; the wrong-typed values were overwritten rather than kept beside
    // them.
    EXPECT_EQ(*doc.keys(*oh), (std::vector<std::string>{"clears", "entries"}));
}

TEST(OwnerHistoryAction, EngineErrorsAreReturned) {
    Document doc;
    // A video id that is not valid UTF-8 makes the document write fail, and the error comes back
    // as the ActionError::Automerge variant.
    auto applied = OwnerHistoryAction(OwnerHistoryAction::SetEntry{"\xff", 5, true, "m"}).apply_to_document(doc);
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().is<mavo_actions::ActionError::Automerge>());
}

}  // namespace
