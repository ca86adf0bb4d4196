// The device key: the same material always gives the same key, short material is refused, and
// the key text is the base64 this device is known by.

#include <gtest/gtest.h>

#include <vector>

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

TEST(DeviceIdentity, KnownPrivateKeyGivesTheStandardPublicKey) {
    // RFC 7748 section 6.1, Alice's key pair.
    const std::vector<uint8_t> alice_private = {
        0x77, 0x07, 0x6d, 0x0a, 0x73, 0x18, 0xa5, 0x7d, 0x3c, 0x16, 0xc1, 0x72, 0x51, 0xb2, 0x66, 0x45,
        0xdf, 0x4c, 0x2f, 0x87, 0xeb, 0xc0, 0x99, 0x2a, 0xb1, 0x77, 0xfb, 0xa5, 0x1d, 0xb9, 0x2c, 0x2a};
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
