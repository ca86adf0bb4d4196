/*
 * Hashes byte strings with 64-bit FNV-1a, either step by step through Fnv1a64 or in one call, and
 * offers a separate 32-bit variant. An empty input yields the offset value unchanged.
 */
#pragma once
// FNV-1a hashing: each byte is XORed into the hash before the multiplication.

#include <cstdint>
#include <string_view>

namespace mavo {

inline constexpr uint64_t k_fnv64_offset = 0xcbf29ce484222325ULL;
inline constexpr uint64_t k_fnv64_prime = 0x100000001b3ULL;
inline constexpr uint32_t k_fnv32_offset = 0x811c9dc5U;
inline constexpr uint32_t k_fnv32_prime = 0x01000193U;

class Fnv1a64 {
public:
    Fnv1a64& add(std::string_view bytes) {
        for (char ch : bytes) {
            // The cast to unsigned char keeps bytes at or above 0x80 from being sign-extended into
            // the upper bits.
            hash_ ^= static_cast<unsigned char>(ch);
            // Unsigned multiplication wraps, so the product is taken modulo 2^64.
            hash_ *= k_fnv64_prime;
        }
        return *this;
    }
    Fnv1a64& add_byte(uint8_t b) {
        hash_ ^= b;
        hash_ *= k_fnv64_prime;
        return *this;
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = k_fnv64_offset;
};

inline uint64_t fnv1a_64(std::string_view bytes) { return Fnv1a64().add(bytes).value(); }

inline uint32_t fnv1a_32(std::string_view bytes) {
    uint32_t h = k_fnv32_offset;
    for (char ch : bytes) {
        h ^= static_cast<unsigned char>(ch);
        h *= k_fnv32_prime;
    }
    return h;
}

}  // namespace mavo
