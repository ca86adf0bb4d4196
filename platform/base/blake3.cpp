/*
 * Computes BLAKE3 digests incrementally. Input is buffered one 64-byte block at a time inside a
 * 1024-byte chunk. A full block, or a full chunk, is compressed only once more input arrives, so
 * the last chunk and its last block stay pending for digest. Each finished chunk's chaining value
 * goes on a stack, where push_chunk_cv folds it into parent nodes. digest folds whatever remains
 * together with the pending chunk and adds the root flag to the final node.
 */
#include "platform/base/blake3.h"

#include <algorithm>
#include <cstring>

#include "platform/base/hex.h"

namespace mavo::blake3 {

namespace {

constexpr size_t k_block_len = 64;
constexpr size_t k_chunk_len = 1024;

// These flags are ORed into the last word of the compression state. A chunk's first block carries
// CHUNK_START and its last block CHUNK_END, so a one-block chunk carries both.
constexpr uint32_t CHUNK_START = 1u << 0;
constexpr uint32_t CHUNK_END = 1u << 1;
constexpr uint32_t PARENT = 1u << 2;
constexpr uint32_t ROOT = 1u << 3;

constexpr std::array<uint32_t, 8> k_iv = {
    0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19,
};

constexpr std::array<uint8_t, 16> k_msg_permutation = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};

using Words8 = std::array<uint32_t, 8>;
using Words16 = std::array<uint32_t, 16>;

// n must be in 1..31, since a shift by 32 is undefined; the callers pass only 16, 12, 8 and 7.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline void g(Words16& s, size_t a, size_t b, size_t c, size_t d, uint32_t mx, uint32_t my) {
    s[a] = s[a] + s[b] + mx;
    s[d] = rotr(s[d] ^ s[a], 16);
    s[c] = s[c] + s[d];
    s[b] = rotr(s[b] ^ s[c], 12);
    s[a] = s[a] + s[b] + my;
    s[d] = rotr(s[d] ^ s[a], 8);
    s[c] = s[c] + s[d];
    s[b] = rotr(s[b] ^ s[c], 7);
}

// Runs four column mixes and then four diagonal mixes, taking the sixteen message words in pairs.
inline void round_fn(Words16& s, const Words16& m) {
    g(s, 0, 4, 8, 12, m[0], m[1]);
    g(s, 1, 5, 9, 13, m[2], m[3]);
    g(s, 2, 6, 10, 14, m[4], m[5]);
    g(s, 3, 7, 11, 15, m[6], m[7]);
    g(s, 0, 5, 10, 15, m[8], m[9]);
    g(s, 1, 6, 11, 12, m[10], m[11]);
    g(s, 2, 7, 8, 13, m[12], m[13]);
    g(s, 3, 4, 9, 14, m[14], m[15]);
}

inline void permute(Words16& m) {
    Words16 p;
    for (size_t i = 0; i < 16; ++i) p[i] = m[k_msg_permutation[i]];
    m = p;
}

// Reads the block as sixteen little-endian words, whatever the host byte order.
Words16 words_from_block(const uint8_t* block) {
    Words16 m;
    for (size_t i = 0; i < 16; ++i) {
        const uint8_t* b = block + 4 * i;
        m[i] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return m;
}

// Words 8..15 of the state hold four IV words, then the counter's low and high halves, the block
// length and the flags. The message is permuted between rounds but not after the seventh.
// Afterwards the first eight words are the new chaining value, and the second eight are XORed with
// the input chaining value.
Words16 compress(const Words8& cv, const Words16& block_words, uint64_t counter, uint32_t block_len, uint32_t flags) {
    Words16 s = {
        cv[0],
        cv[1],
        cv[2],
        cv[3],
        cv[4],
        cv[5],
        cv[6],
        cv[7],
        k_iv[0],
        k_iv[1],
        k_iv[2],
        k_iv[3],
        uint32_t(counter),
        uint32_t(counter >> 32),
        block_len,
        flags,
    };
    Words16 m = block_words;
    for (int r = 0; r < 7; ++r) {
        round_fn(s, m);
        if (r < 6) permute(m);
    }
    for (size_t i = 0; i < 8; ++i) {
        s[i] ^= s[i + 8];
        s[i + 8] ^= cv[i];
    }
    return s;
}

Words8 first_eight(const Words16& w) {
    Words8 out;
    std::copy_n(w.begin(), 8, out.begin());
    return out;
}

// What the last compression of a chunk or parent needs; kept unapplied so the root flag can be
// added once we know which node is the root.
struct Output {
    Words8 input_cv;
    Words16 block_words;
    uint64_t counter;
    uint32_t block_len;
    uint32_t flags;

    Words8 chaining_value() const { return first_eight(compress(input_cv, block_words, counter, block_len, flags)); }

    // The root is compressed with counter 0 and ROOT added. Its first eight words are written out
    // little-endian to make the 32 digest bytes.
    Digest root_bytes() const {
        Words16 w = compress(input_cv, block_words, 0, block_len, flags | ROOT);
        Digest out;
        for (size_t i = 0; i < 8; ++i) {
            out[4 * i] = uint8_t(w[i]);
            out[4 * i + 1] = uint8_t(w[i] >> 8);
            out[4 * i + 2] = uint8_t(w[i] >> 16);
            out[4 * i + 3] = uint8_t(w[i] >> 24);
        }
        return out;
    }
};

// A parent's block is the left child's eight words followed by the right child's. It is always
// compressed with the IV, counter 0 and a full block length.
Output parent_output(const Words8& left, const Words8& right) {
    Words16 block;
    std::copy(left.begin(), left.end(), block.begin());
    std::copy(right.begin(), right.end(), block.begin() + 8);
    return Output{k_iv, block, 0, k_block_len, PARENT};
}

}  // namespace

Hasher::Hasher() { chunk_.cv = k_iv; }

Hasher& Hasher::update(const void* data, size_t len) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (len > 0) {
        // This check runs before any new bytes are copied, so a chunk filled exactly by the last
        // update stays pending and digest can still mark it as the root.
        if (chunk_.len() == k_chunk_len) {
            // The chunk is full and more input follows, so it cannot be the root.
            uint32_t flags = (chunk_.blocks_compressed == 0 ? CHUNK_START : 0) | CHUNK_END;
            Output out{chunk_.cv, words_from_block(chunk_.block.data()), chunk_.chunk_counter, chunk_.block_len, flags};
            uint64_t total = chunk_.chunk_counter + 1;
            push_chunk_cv(out.chaining_value(), total);
            chunk_ = ChunkState{};
            chunk_.cv = k_iv;
            chunk_.chunk_counter = total;
        }
        if (chunk_.block_len == k_block_len) {
            // A full block with more input behind it in the same chunk is compressed now.
            uint32_t flags = chunk_.blocks_compressed == 0 ? CHUNK_START : 0;
            chunk_.cv = first_eight(
                compress(chunk_.cv, words_from_block(chunk_.block.data()), chunk_.chunk_counter, k_block_len, flags));
            ++chunk_.blocks_compressed;
            // The zeroing matters: a short final block is compressed with zero padding after its
            // block_len bytes.
            chunk_.block.fill(0);
            chunk_.block_len = 0;
        }
        size_t take = std::min(len, k_block_len - chunk_.block_len);
        std::memcpy(chunk_.block.data() + chunk_.block_len, in, take);
        chunk_.block_len = uint8_t(chunk_.block_len + take);
        in += take;
        len -= take;
    }
    return *this;
}

// Worked example: after chunk 1 the count is 1, so its value is pushed. At count 2 it merges once,
// leaving [p01]. At count 3 the value is pushed, giving [p01, c2]. At count 4 (binary 100) it
// merges twice, c3 with c2 and then with p01, leaving [p0123].
void Hasher::push_chunk_cv(Words8 cv, uint64_t total_chunks) {
    // Each trailing zero bit of the chunk count marks a completed subtree to fold in.
    while ((total_chunks & 1) == 0) {
        cv = parent_output(cv_stack_.back(), cv).chaining_value();
        cv_stack_.pop_back();
        total_chunks >>= 1;
    }
    cv_stack_.push_back(cv);
}

Digest Hasher::digest() const {
    uint32_t flags = (chunk_.blocks_compressed == 0 ? CHUNK_START : 0) | CHUNK_END;
    Output out{chunk_.cv, words_from_block(chunk_.block.data()), chunk_.chunk_counter, chunk_.block_len, flags};
    // Folds from the newest stack entry downwards: the pending chunk becomes the right child of
    // the top entry, and so on until the bottom entry's parent is the root. With empty input the
    // stack is empty, and the lone empty chunk becomes the root with CHUNK_START, CHUNK_END and
    // ROOT.
    for (size_t i = cv_stack_.size(); i > 0; --i) out = parent_output(cv_stack_[i - 1], out.chaining_value());
    return out.root_bytes();
}

Digest hash(std::string_view bytes) { return Hasher().update(bytes).digest(); }

std::string to_hex(const Digest& digest) { return mavo::to_hex(digest); }

std::string hash_hex(std::string_view bytes) { return to_hex(hash(bytes)); }

}  // namespace mavo::blake3
