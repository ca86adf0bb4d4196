#pragma once
// This device's identity towards Grayjay: an X25519 key pair that is never stored, derived again
// at every start from per-user material the desktop's secret broker keeps, so the same user on
// the same desktop always has the same key.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "sync/sync_error.h"

namespace reko {

inline constexpr size_t k_device_key_len = 32;
inline constexpr size_t k_min_key_material = 16;
// Separates this derivation from every other use of the broker's material. Changing it changes
// every device's key and unpairs it from all of its devices.
inline constexpr std::string_view k_device_key_label = "mavo-reko/grayjay-device-key/v1.0";
static_assert(k_device_key_label.size() == 33);

struct DeviceKeyPair {
    std::array<uint8_t, k_device_key_len> private_key{};
    std::array<uint8_t, k_device_key_len> public_key{};

    DeviceKeyPair() = default;
    DeviceKeyPair(const DeviceKeyPair&) = default;
    DeviceKeyPair& operator=(const DeviceKeyPair&) = default;
    ~DeviceKeyPair();
};

// The pair of a 32-byte private key.
SyncResult<DeviceKeyPair> device_key_pair(std::span<const uint8_t> private_key);
// The public key in standard base64 with padding: this device's peer id.
std::string device_public_key_text(const DeviceKeyPair& pair);
// The pair for the broker's material: SHA-256 over the label, one zero byte and the material.
SyncResult<DeviceKeyPair> derive_device_key(std::span<const uint8_t> material);
// The material from the desktop's secret broker, then the derivation.
SyncResult<DeviceKeyPair> device_key_from_broker();

}  // namespace reko
