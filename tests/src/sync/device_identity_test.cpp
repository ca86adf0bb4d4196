// The device key: the same material always gives the same key, short material is refused, and
// the key text is the base64 this device is known by.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/hex.h"
#include "sync/device_identity.h"

namespace reko {
namespace {

std::vector<uint8_t> material(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = uint8_t(seed + i * 31);
    return out;
}

TEST(DeviceIdentity, MaterialGivesAKeyOrARefusal) {
    struct Case {
        size_t size;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {0, "device key unavailable: host secret broker returned insufficient key material"},
        {15, "device key unavailable: host secret broker returned insufficient key material"},
        {16, ""},
        {64, ""},
        {4096, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto key = derive_device_key(material(c.size, 7));
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(key) << key.error().text();
            const std::string text = device_public_key_text(*key);
            EXPECT_EQ(text.size(), 44u);
            EXPECT_EQ(text.back(), '=');
            // Derived again from the same material: the same key.
            auto again = derive_device_key(material(c.size, 7));
            ASSERT_TRUE(again);
            EXPECT_EQ(device_public_key_text(*again), text);
            EXPECT_EQ(again->private_key, key->private_key);
        } else {
            ASSERT_FALSE(key);
            EXPECT_EQ(key.error().text(), c.error);
        }
    }
}

TEST(DeviceIdentity, OtherMaterialGivesAnotherKey) {
    auto a = derive_device_key(material(32, 1));
    auto b = derive_device_key(material(32, 2));
    auto longer = derive_device_key(material(33, 1));
    ASSERT_TRUE(a && b && longer);
    EXPECT_NE(device_public_key_text(*a), device_public_key_text(*b));
    EXPECT_NE(device_public_key_text(*a), device_public_key_text(*longer));
}

TEST(DeviceIdentity, FixedMaterialGivesTheKeyEveryEarlierBuildGave) {
    // Computed once outside this code (SHA-256 over the label, a zero byte and the material, then
    // X25519). A changed label or derivation would unpair every installation from its devices.
    struct Case {
        std::vector<uint8_t> material;
        const char* private_key_hex;
        const char* key_text;
    };
    std::vector<uint8_t> counting(32);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = uint8_t(i + 1);
    const std::string digits = "0123456789abcdef";
    const Case cases[] = {
        {counting, "f33d30622f7e5d517cd549882f59df97ed380be0f7ed5cf8409051284eb2d39e",
         "zEX7F0zFJW4yrGFacORKT7h1ll+f4VxiybB6hN0QyiE="},
        {std::vector<uint8_t>(digits.begin(), digits.end()),
         "d645a85f9415e5d3c3b09bbd8a558e55b5f9106e487e8f6207db4211840d4095",
         "N0bSDmLGlqBrPTyxhMlJmCrDoNXrcF1To1g9Oh6fNGw="},
    };
    for (const Case& c : cases) {
        auto key = derive_device_key(c.material);
        ASSERT_TRUE(key);
        EXPECT_EQ(mavo::to_hex(key->private_key), c.private_key_hex);
        EXPECT_EQ(device_public_key_text(*key), c.key_text);
    }
}

TEST(DeviceIdentity, KnownPrivateKeyGivesTheStandardPublicKey) {
    // RFC 7748 section 6.1, Alice's key pair.
    const std::vector<uint8_t> alice_private = {0x77, 0x07, 0x6d, 0x0a, 0x73, 0x18, 0xa5, 0x7d, 0x3c, 0x16, 0xc1,
                                                0x72, 0x51, 0xb2, 0x66, 0x45, 0xdf, 0x4c, 0x2f, 0x87, 0xeb, 0xc0,
                                                0x99, 0x2a, 0xb1, 0x77, 0xfb, 0xa5, 0x1d, 0xb9, 0x2c, 0x2a};
    auto pair = device_key_pair(alice_private);
    ASSERT_TRUE(pair);
    EXPECT_EQ(device_public_key_text(*pair), "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=");

    for (size_t size : {31u, 33u}) {
        auto refused = device_key_pair(std::vector<uint8_t>(size, 1));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), "device key unavailable: device key material has an invalid length");
    }
}

}  // namespace
}  // namespace reko
