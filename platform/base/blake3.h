#pragma once
// BLAKE3 hashing (default hash mode, 32-byte output), portable and single-threaded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::blake3 {

inline constexpr size_t k_out_len = 32;
using Digest = std::array<uint8_t, k_out_len>;

// Incremental hasher; feed any number of pieces, then take the digest.
class Hasher {
public:
    Hasher();

    Hasher& update(const void* data, size_t len);
    Hasher& update(std::string_view bytes) { return update(bytes.data(), bytes.size()); }

    // Does not consume the hasher: more input may follow and a later digest covers it too.
    Digest digest() const;

private:
    struct ChunkState {
        std::array<uint32_t, 8> cv{};
        uint64_t chunk_counter = 0;
        std::array<uint8_t, 64> block{};
        uint8_t block_len = 0;
        uint8_t blocks_compressed = 0;

        size_t len() const { return size_t(blocks_compressed) * 64 + block_len; }
    };

    void push_chunk_cv(std::array<uint32_t, 8> cv, uint64_t total_chunks);

    ChunkState chunk_;
    std::vector<std::array<uint32_t, 8>> cv_stack_;
};

Digest hash(std::string_view bytes);

// 64 lower-case hexadecimal digits.
std::string hash_hex(std::string_view bytes);
std::string to_hex(const Digest& digest);

}  // namespace mavo::blake3
