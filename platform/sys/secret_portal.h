#pragma once
// Per-user secret material from the desktop portal's Secret interface on the session bus. The
// portal writes the material into a pipe we hand it and then answers on a request object; the
// material is read with a byte bound and the whole exchange with a time limit.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace runtime_portal_xdg {

struct PortalError {
    std::string text;
};

// Bytes that are overwritten with zeros when they go.
class SecretMaterial {
public:
    SecretMaterial() = default;
    explicit SecretMaterial(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    SecretMaterial(SecretMaterial&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretMaterial& operator=(SecretMaterial&& other) noexcept;
    SecretMaterial(const SecretMaterial&) = delete;
    SecretMaterial& operator=(const SecretMaterial&) = delete;
    ~SecretMaterial() { wipe(); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    void wipe();
    std::vector<uint8_t> bytes_;
};

class Secret {
public:
    static constexpr size_t k_max_material = 64 * 1024;
    static constexpr std::chrono::milliseconds k_default_timeout{10000};

    // The material the portal keeps for this user and program. Errors: no session bus, no
    // portal (or no Secret backend), a refusal, no answer in time, too much material.
    static mavo::Result<SecretMaterial, PortalError> retrieve(std::chrono::milliseconds timeout = k_default_timeout);
};

}  // namespace runtime_portal_xdg
