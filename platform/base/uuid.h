#pragma once
// Random (version 4) UUIDs drawn from the kernel's random source.

#include <array>
#include <cstdint>
#include <string>

#include "platform/base/result.h"

namespace mavo::uuid {

struct Uuid {
    std::array<uint8_t, 16> bytes{};

    // 8-4-4-4-12 lower-case hexadecimal digits with hyphens.
    std::string hyphenated() const;
    // 32 lower-case hexadecimal digits, no hyphens.
    std::string simple() const;

    bool operator==(const Uuid&) const = default;
};

// Fails only when the kernel's random source cannot be read.
Result<Uuid> new_v4();

}  // namespace mavo::uuid
