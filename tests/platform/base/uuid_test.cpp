/*
 * Checks new_v4 ids: each must have the standard 36-character hyphenated layout with the version
 * and variant digits set, and its simple form must be the same lower-case hex digits without
 * hyphens. A thousand successive ids must all differ.
 */
#include "platform/base/uuid.h"

#include <set>

#include <gtest/gtest.h>

namespace {

TEST(Uuid, CarriesVersionAndVariantBits) {
    for (int i = 0; i < 64; ++i) {
        auto u = mavo::uuid::new_v4();
        ASSERT_TRUE(u);
        const std::string s = u->hyphenated();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s[8], '-');
        EXPECT_EQ(s[13], '-');
        EXPECT_EQ(s[18], '-');
        EXPECT_EQ(s[23], '-');
        EXPECT_EQ(s[14], '4');
        // The first digit of the fourth group holds the variant bits, so for this variant it can
        // only be 8, 9, a or b.
        EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
    }
}

TEST(Uuid, SimpleFormIsHyphenatedWithoutHyphens) {
    auto u = mavo::uuid::new_v4();
    ASSERT_TRUE(u);
    std::string h = u->hyphenated();
    std::erase(h, '-');
    EXPECT_EQ(u->simple(), h);
    EXPECT_EQ(u->simple().find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Uuid, SuccessiveIdsDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(mavo::uuid::new_v4()->simple());
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
