/*
 * Tests ActionAddress encoding: sample addresses whose parts hold a slash, a percent sign, a hash
 * or a tab survive an encode and decode round trip, and decode gives no value for malformed text.
 */
#include <gtest/gtest.h>

#include "platform/actions/action_address.h"

namespace mavo_actions {
namespace {

TEST(ActionAddress, RoundTripsAddressesWithSeparatorsInThem) {
    const ActionAddress cases[] = {
        {"reko.video:abc", "open"},       {"reko.comment:vid#0123456789abcdef", "like"},
        {"reko.video:a/b", "open"},       {"reko.video:100%", "open"},
        {"reko.video:tab\there", "open"},
    };
    for (const ActionAddress& a : cases) {
        std::string encoded = a.encode();
        // find equal to rfind allows at most one slash, so a slash inside a part must be escaped
        // in the encoded form.
        EXPECT_EQ(encoded.find('/'), encoded.rfind('/')) << encoded;
        auto back = ActionAddress::decode(encoded);
        ASSERT_TRUE(back.has_value()) << encoded;
        EXPECT_EQ(*back, a);
    }
}

TEST(ActionAddress, RefusesMalformedText) {
    const char* cases[] = {"",       "no-slash", "a/b/c", "/open", "reko.app/", "reko.app%2/open", "reko.app%zz/open",
                           "reko%/x"};
    for (const char* c : cases) EXPECT_FALSE(ActionAddress::decode(c).has_value()) << c;
}

}  // namespace
}  // namespace mavo_actions
