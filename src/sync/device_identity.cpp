/*
 * Derives this device's X25519 key pair from per-user material held by the desktop's secret
 * broker. device_key_from_broker fetches the bytes, derive_device_key hashes them with SHA-256,
 * and device_key_pair takes the 32-byte digest as the private key and computes the public key from
 * it. Each intermediate copy of secret bytes is wiped once used.
 */
#include "sync/device_identity.h"

#include <sodium.h>

#include "platform/sys/secret_portal.h"

namespace reko {

// Only the private half is secret; every copy of a pair wipes its own on destruction.
DeviceKeyPair::~DeviceKeyPair() { sodium_memzero(private_key.data(), private_key.size()); }

SyncResult<DeviceKeyPair> device_key_pair(std::span<const uint8_t> private_key) {
    if (private_key.size() != k_device_key_len)
        return mavo::err(SyncError::device_key("device key material has an invalid length"));
    if (sodium_init() < 0) return mavo::err(SyncError::device_key("Curve25519 is unavailable"));
    DeviceKeyPair pair;
    std::copy(private_key.begin(), private_key.end(), pair.private_key.begin());
    if (crypto_scalarmult_curve25519_base(pair.public_key.data(), pair.private_key.data()) != 0)
        return mavo::err(SyncError::device_key("Curve25519 is unavailable"));
    return pair;
}

std::string device_public_key_text(const DeviceKeyPair& pair) {
    // The libsodium size macro counts the terminating zero: 32 bytes give 44 characters plus 1.
    char text[sodium_base64_ENCODED_LEN(k_device_key_len, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, pair.public_key.data(), pair.public_key.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return text;
}

SyncResult<DeviceKeyPair> derive_device_key(std::span<const uint8_t> material) {
    // Material under 16 bytes is refused before any hashing.
    if (material.size() < k_min_key_material)
        return mavo::err(SyncError::device_key("host secret broker returned insufficient key material"));
    if (sodium_init() < 0) return mavo::err(SyncError::device_key("Curve25519 is unavailable"));
    const uint8_t separator = 0;
    std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const uint8_t*>(k_device_key_label.data()),
                              k_device_key_label.size());
    crypto_hash_sha256_update(&state, &separator, 1);
    crypto_hash_sha256_update(&state, material.data(), material.size());
    crypto_hash_sha256_final(&state, digest.data());
    // The hash state has absorbed the material, so it is wiped too.
    sodium_memzero(&state, sizeof state);
    // A SHA-256 digest is exactly 32 bytes, so the length check passes; the pair copies it before
    // the wipe.
    auto pair = device_key_pair(digest);
    sodium_memzero(digest.data(), digest.size());
    return pair;
}

SyncResult<DeviceKeyPair> device_key_from_broker() {
    auto material = runtime_portal_xdg::Secret::retrieve();
    if (!material) return mavo::err(SyncError::device_key(material.error().text));
    return derive_device_key(material->bytes());
}

}  // namespace reko
