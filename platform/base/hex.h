#pragma once
// Bytes as lower-case hexadecimal text, two digits a byte: how digests, ids and keys are written.

#include <cstdint>
#include <span>
#include <string>

namespace mavo {

inline std::string to_hex(std::span<const uint8_t> bytes) {
    static constexpr char k_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(k_digits[b >> 4]);
        out.push_back(k_digits[b & 0xF]);
    }
    return out;
}

}  // namespace mavo
