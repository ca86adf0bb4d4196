#pragma once
// The Noise handshakes the device link speaks, Noise_IK and Noise_N over X25519, ChaCha20-Poly1305
// and BLAKE2b, with the framework's three objects in their own words: CipherState, SymmetricState
// and HandshakeState. Every key and chaining key is wiped when its holder goes away.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace mavo_wire::noise {

using mavo::Result;
using mavo::Status;

inline constexpr size_t DHLEN = 32;
inline constexpr size_t HASHLEN = 64;
inline constexpr size_t KEYLEN = 32;
inline constexpr size_t TAGLEN = 16;
inline constexpr size_t MAX_MESSAGE_LEN = 65535;

using PublicKey = std::array<uint8_t, DHLEN>;

// A fixed-size secret that is wiped when it is destroyed or moved from.
template <size_t N>
class Secret {
public:
    Secret() { bytes_.fill(0); }
    ~Secret() { wipe(); }
    Secret(const Secret& other) : bytes_(other.bytes_) {}
    Secret& operator=(const Secret& other) {
        bytes_ = other.bytes_;
        return *this;
    }
    Secret(Secret&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
    Secret& operator=(Secret&& other) noexcept;

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    static constexpr size_t size() { return N; }
    std::span<const uint8_t, N> view() const { return std::span<const uint8_t, N>(bytes_); }
    void wipe();

private:
    std::array<uint8_t, N> bytes_;
};

struct KeyPair {
    Secret<DHLEN> private_key;
    PublicKey public_key{};
};

// A key pair from 32 private key bytes; fails on any other length.
Result<KeyPair> key_pair_from_private(std::span<const uint8_t> private_key);
KeyPair generate_key_pair();

enum class Pattern { IK, N };

// "Noise_IK_25519_ChaChaPoly_BLAKE2b" or "Noise_N_25519_ChaChaPoly_BLAKE2b"; any other name fails.
Result<Pattern> parse_protocol_name(std::string_view name);
std::string_view protocol_name(Pattern pattern);

class CipherState {
public:
    void initialize_key(std::span<const uint8_t, KEYLEN> key);
    bool has_key() const { return has_key_; }
    uint64_t nonce() const { return n_; }
    // Moves the counter, so the limit at the end of its range can be reached in a test.
    void set_nonce_for_testing(uint64_t n) { n_ = n; }
    // Writes the ciphertext (plaintext + TAGLEN bytes, or the plaintext itself while there is no
    // key) into `out` and returns its length. `out` may not overlap the plaintext.
    Result<size_t> encrypt_with_ad(std::span<const uint8_t> ad, std::span<const uint8_t> plaintext,
                                   std::span<uint8_t> out);
    // A failed decryption leaves the nonce where it was.
    Result<size_t> decrypt_with_ad(std::span<const uint8_t> ad, std::span<const uint8_t> ciphertext,
                                   std::span<uint8_t> out);

private:
    Secret<KEYLEN> k_;
    bool has_key_ = false;
    uint64_t n_ = 0;
};

class SymmetricState {
public:
    explicit SymmetricState(std::string_view protocol_name);

    void mix_key(std::span<const uint8_t> input_key_material);
    void mix_hash(std::span<const uint8_t> data);
    Result<size_t> encrypt_and_hash(std::span<const uint8_t> plaintext, std::span<uint8_t> out);
    Result<size_t> decrypt_and_hash(std::span<const uint8_t> ciphertext, std::span<uint8_t> out);
    bool has_key() const { return cipher_.has_key(); }
    // The two transport ciphers: initiator to responder first.
    void split(CipherState& first, CipherState& second) const;
    std::span<const uint8_t, HASHLEN> handshake_hash() const { return h_.view(); }

private:
    CipherState cipher_;
    Secret<HASHLEN> ck_;
    Secret<HASHLEN> h_;
};

// Both directions of an established session; each direction keeps its own nonce.
class TransportState {
public:
    TransportState() = default;
    TransportState(CipherState send, CipherState receive) : send_(std::move(send)), receive_(std::move(receive)) {}

    // `out` needs plaintext + TAGLEN bytes; messages over MAX_MESSAGE_LEN are refused.
    Result<size_t> write_message(std::span<const uint8_t> plaintext, std::span<uint8_t> out);
    Result<size_t> read_message(std::span<const uint8_t> message, std::span<uint8_t> out);
    uint64_t sending_nonce() const { return send_.nonce(); }
    uint64_t receiving_nonce() const { return receive_.nonce(); }

private:
    CipherState send_;
    CipherState receive_;
};

class HandshakeState {
public:
    // `remote_static` is the responder's key, known in advance in both patterns; IK also needs
    // the initiator's own static key.
    static Result<HandshakeState> initiator(Pattern pattern, const KeyPair* local_static,
                                            const PublicKey& remote_static);
    static Result<HandshakeState> responder(Pattern pattern, const KeyPair& local_static);
    // Fixes the ephemeral key instead of drawing one; only known-answer checks use it.
    void set_ephemeral_for_testing(KeyPair ephemeral) { e_ = std::move(ephemeral); }

    // Returns the message length. `out` must hold the whole message.
    Result<size_t> write_message(std::span<const uint8_t> payload, std::span<uint8_t> out);
    // Returns the payload length. `payload_out` must hold the whole payload.
    Result<size_t> read_message(std::span<const uint8_t> message, std::span<uint8_t> payload_out);

    bool is_finished() const { return next_message_ >= message_count(); }
    bool is_initiator() const { return initiator_; }
    const std::optional<PublicKey>& remote_static() const { return rs_; }
    std::span<const uint8_t, HASHLEN> handshake_hash() const { return symmetric_.handshake_hash(); }
    // Only after the last message; the state is spent afterwards.
    Result<TransportState> into_transport();

private:
    HandshakeState(Pattern pattern, bool initiator);
    size_t message_count() const;
    bool is_my_turn() const;
    Status mix_dh(int token);

    Pattern pattern_;
    bool initiator_;
    SymmetricState symmetric_;
    std::optional<KeyPair> s_;
    std::optional<KeyPair> e_;
    std::optional<PublicKey> rs_;
    std::optional<PublicKey> re_;
    size_t next_message_ = 0;
    bool spent_ = false;
};

}  // namespace mavo_wire::noise
