/*
 * Tests how a creator resource's subscribe action names the subscription entry it toggles. The
 * first test builds the resource straight from a catalogue for several stored spellings. The
 * second runs a round trip through a shared document: it writes a subscription, reads it into a
 * catalogue, builds the full tree, applies the creator's action to the same document and reads
 * again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_tree/resource_tree.h"
#include "library/reader.h"
#include "library/reducer.h"
#include "platform/doc/document.h"
#include "tree_fixture.h"

namespace {

using mavo_actions::Resource;
using reko::Catalogue;
using reko::actions::build_creator_resource;
using namespace reko::test;
using A = reko::RekoAction;
using O = reko::RekoOperation;

// The subscribe action must name the entry the subscription is stored under; a creator
// followed by handle or address would otherwise never be unsubscribed.
TEST(CreatorResource, SubscribeNamesTheStoredSubscriptionEntry) {
    struct Case {
        std::vector<std::string> subscriptions;
        A expected;
    };
    // Each case stores one spelling; when it refers to this channel by id, handle or address, the
    // action unsubscribes that exact stored string, while an unrelated handle leaves the channel
    // unsubscribed, so the action subscribes by id.
    const std::vector<Case> cases = {
        {{}, A::SetSubscription{"UCmetal", true}},
        {{"UCmetal"}, A::SetSubscription{"UCmetal", false}},
        {{"@metal"}, A::SetSubscription{"@metal", false}},
        {{"https://youtube.com/@metal"}, A::SetSubscription{"https://youtube.com/@metal", false}},
        {{"@other"}, A::SetSubscription{"UCmetal", true}},
    };
    for (const Case& c : cases) {
        Catalogue catalogue;
        catalogue.channels = {channel("UCmetal", "Metal Works", "@metal")};
        catalogue.subscriptions = c.subscriptions;
        const Resource creator = build_creator_resource(catalogue, catalogue.channels.front());
        EXPECT_EQ(creator.address(), "reko.channel:UCmetal");
        EXPECT_EQ(creator.kind(), "reko.channel");
        EXPECT_EQ(creator.label(), "Metal Works");
        EXPECT_EQ(action_names(creator), (std::vector<std::string>{"open", "subscribe"}));
        EXPECT_EQ(operation(action(creator, "open")), O(O::OpenChannel{"UCmetal"}));
        const auto& subscribe = action(creator, "subscribe");
        EXPECT_EQ(subscribe.label(), "Subscribe or unsubscribe");
        // Only the idempotency field of the contract is checked here.
        EXPECT_EQ(subscribe.contract().idempotency, 1);
        EXPECT_EQ(document_action(subscribe), c.expected) << (c.subscriptions.empty() ? "" : c.subscriptions[0]);
    }
}

TEST(CreatorResource, UnsubscribingACreatorFollowedByHandleLeavesTheDocument) {
    mavo::doc::Document doc;
    // The subscription is stored under the handle, not the channel id, which is the entry that
    // would stay behind if the action named the id.
    ASSERT_TRUE(reko::apply_reko_action(A::SetSubscription{"@metal", true}, doc).has_value());
    Catalogue catalogue;
    catalogue.channels = {channel("UCmetal", "Metal Works", "@metal")};
    // Reading maps the stored handle back to the channel, so the catalogue reports the id as
    // subscribed.
    reko::read_shared_library(doc, catalogue);
    ASSERT_TRUE(catalogue.is_subscribed("UCmetal"));

    const std::vector<Resource> roots =
        reko::actions::append_action_resources(catalogue, reko::actions::DeviceSyncView{});
    const Resource* creator = mavo_actions::find_resource(roots, "reko.channel:UCmetal");
    ASSERT_NE(creator, nullptr);
    ASSERT_TRUE(reko::apply_reko_action(document_action(action(*creator, "subscribe")), doc).has_value());

    // Reading again after the action shows the removal reached the document itself, not only the
    // catalogue.
    reko::read_shared_library(doc, catalogue);
    EXPECT_FALSE(catalogue.is_subscribed("UCmetal"));
    EXPECT_TRUE(catalogue.subscriptions.empty());
}

}  // namespace
