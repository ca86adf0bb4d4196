/*
 * Runs the Noise IK and N handshakes and the session that follows them. Each pattern is a table of
 * token lists, one list per message. HandshakeState walks the list for the current message,
 * writing or reading keys and feeding ephemeral and static keys and Diffie-Hellman results into a
 * SymmetricState, which keeps the chaining key and the handshake hash and owns a CipherState. The
 * two sides alternate, with the initiator on even messages. After the last message, into_transport
 * splits the chaining key into two CipherStates that form a TransportState. Intermediate keys and
 * hash states are zeroed after use.
 */
#include "platform/wire/noise.h"

#include <cstring>

#include <sodium.h>

namespace mavo_wire::noise {

using mavo::err;
using mavo::Ok;

namespace {

// BLAKE2b's block size, which sets the width of the HMAC pads.
constexpr size_t BLOCKLEN = 128;

// mix_dh gets a token as an int and casts it back, so the enumerator order is shared with that
// cast.
enum class Token { e, s, ee, es, se, ss };

struct MessagePattern {
    const Token* tokens;
    size_t count;
};

// IK's first message sends the initiator's ephemeral key, mixes it with the responder's static
// key, then sends its own static key encrypted under that result and mixes static with static.
constexpr Token k_ik_first[] = {Token::e, Token::es, Token::s, Token::ss};
constexpr Token k_ik_second[] = {Token::e, Token::ee, Token::se};
constexpr Token k_n_first[] = {Token::e, Token::es};

// HandshakeState's next_message_ indexes these arrays, so entry 0 is written by the initiator and
// entry 1 by the responder.
constexpr MessagePattern k_ik_messages[] = {{k_ik_first, 4}, {k_ik_second, 3}};
constexpr MessagePattern k_n_messages[] = {{k_n_first, 2}};

// These exact strings seed the handshake hash, so both sides must agree on them byte for byte;
// parse_protocol_name accepts only these two.
constexpr std::string_view k_ik_name = "Noise_IK_25519_ChaChaPoly_BLAKE2b";
constexpr std::string_view k_n_name = "Noise_N_25519_ChaChaPoly_BLAKE2b";

void ensure_sodium() {
    // Idempotent and thread-safe; it only fails when the kernel has no random source.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
}

// Any pattern other than IK gets N's table.
std::span<const MessagePattern> messages_of(Pattern pattern) {
    if (pattern == Pattern::IK) return k_ik_messages;
    return k_n_messages;
}

// Unkeyed BLAKE2b with a 64-byte digest over a followed by b. The two parts let callers hash h and
// new data without joining them into one buffer.
void hash(std::span<const uint8_t> a, std::span<const uint8_t> b, uint8_t out[HASHLEN]) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, HASHLEN);
    crypto_generichash_update(&state, a.data(), a.size());
    crypto_generichash_update(&state, b.data(), b.size());
    crypto_generichash_final(&state, out, HASHLEN);
    sodium_memzero(&state, sizeof state);
}

// HMAC over BLAKE2b with its 128-byte block, as the framework defines it (not BLAKE2b's keyed mode).
void hmac(std::span<const uint8_t> key, std::span<const uint8_t> a, std::span<const uint8_t> b, uint8_t out[HASHLEN]) {
    uint8_t block[BLOCKLEN] = {};
    std::memcpy(block, key.data(), key.size());  // keys here are never longer than HASHLEN
    uint8_t pad[BLOCKLEN];
    // Standard HMAC: inner = H((key ^ 0x36) || a || b), then out = H((key ^ 0x5c) || inner).
    // Splitting the message into a and b lets hkdf2 append its counter byte without copying.
    for (size_t i = 0; i < BLOCKLEN; ++i) pad[i] = block[i] ^ 0x36;
    uint8_t inner[HASHLEN];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, HASHLEN);
    crypto_generichash_update(&state, pad, BLOCKLEN);
    crypto_generichash_update(&state, a.data(), a.size());
    crypto_generichash_update(&state, b.data(), b.size());
    crypto_generichash_final(&state, inner, HASHLEN);
    for (size_t i = 0; i < BLOCKLEN; ++i) pad[i] = block[i] ^ 0x5c;
    crypto_generichash_init(&state, nullptr, 0, HASHLEN);
    crypto_generichash_update(&state, pad, BLOCKLEN);
    crypto_generichash_update(&state, inner, HASHLEN);
    crypto_generichash_final(&state, out, HASHLEN);
    sodium_memzero(&state, sizeof state);
    sodium_memzero(block, sizeof block);
    sodium_memzero(pad, sizeof pad);
    sodium_memzero(inner, sizeof inner);
}

// HKDF with two outputs, the only form the handshakes need.
void hkdf2(std::span<const uint8_t> chaining_key, std::span<const uint8_t> input_key_material, uint8_t out1[HASHLEN],
           uint8_t out2[HASHLEN]) {
    // temp_key = HMAC(ck, ikm), out1 = HMAC(temp_key, 0x01), out2 = HMAC(temp_key, out1 || 0x02).
    // out1 must be written before out2, because out2 is derived from it.
    uint8_t temp_key[HASHLEN];
    hmac(chaining_key, input_key_material, {}, temp_key);
    const uint8_t one = 0x01;
    hmac(temp_key, std::span<const uint8_t>(&one, 1), {}, out1);
    const uint8_t two = 0x02;
    hmac(temp_key, std::span<const uint8_t>(out1, HASHLEN), std::span<const uint8_t>(&two, 1), out2);
    sodium_memzero(temp_key, sizeof temp_key);
}

// A 12-byte IETF nonce: four zero bytes, then the counter little-endian. For n = 1 that is 00 00
// 00 00 01 00 00 00 00 00 00 00.
void nonce_bytes(uint64_t n, uint8_t out[crypto_aead_chacha20poly1305_IETF_NPUBBYTES]) {
    std::memset(out, 0, 4);
    for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<uint8_t>(n >> (8 * i));
}

Result<Secret<DHLEN>> dh(const KeyPair& local, const PublicKey& remote) {
    Secret<DHLEN> shared;
    // libsodium refuses low-order points (an all-zero result); such a peer cannot be trusted.
    if (crypto_scalarmult(shared.data(), local.private_key.data(), remote.data()) != 0)
        return err("invalid public key");
    return shared;
}

}  // namespace

template <size_t N>
Secret<N>& Secret<N>::operator=(Secret&& other) noexcept {
    if (this != &other) {
        bytes_ = other.bytes_;
        other.wipe();
    }
    return *this;
}

template <size_t N>
void Secret<N>::wipe() {
    sodium_memzero(bytes_.data(), N);
}

// Move assignment and wipe are defined only in this file, so only these two sizes can use them.
template class Secret<DHLEN>;
template class Secret<HASHLEN>;

// The public key is derived from the given private key by base-point multiplication.
Result<KeyPair> key_pair_from_private(std::span<const uint8_t> private_key) {
    ensure_sodium();
    if (private_key.size() != DHLEN) return err("private key must be 32 bytes");
    KeyPair pair;
    std::memcpy(pair.private_key.data(), private_key.data(), DHLEN);
    crypto_scalarmult_base(pair.public_key.data(), pair.private_key.data());
    return pair;
}

// The private key is drawn from libsodium's random source.
KeyPair generate_key_pair() {
    ensure_sodium();
    KeyPair pair;
    randombytes_buf(pair.private_key.data(), DHLEN);
    crypto_scalarmult_base(pair.public_key.data(), pair.private_key.data());
    return pair;
}

Result<Pattern> parse_protocol_name(std::string_view name) {
    if (name == k_ik_name) return Pattern::IK;
    if (name == k_n_name) return Pattern::N;
    return err("unsupported protocol name");
}

// Any pattern other than IK gets N's name.
std::string_view protocol_name(Pattern pattern) { return pattern == Pattern::IK ? k_ik_name : k_n_name; }

// CipherState

void CipherState::initialize_key(std::span<const uint8_t, KEYLEN> key) {
    // A new key always restarts the nonce at 0.
    std::memcpy(k_.data(), key.data(), KEYLEN);
    has_key_ = true;
    n_ = 0;
}

Result<size_t> CipherState::encrypt_with_ad(std::span<const uint8_t> ad, std::span<const uint8_t> plaintext,
                                            std::span<uint8_t> out) {
    // Before any key is mixed in, data is copied unchanged, so encrypt_and_hash still hashes it.
    // memmove allows the buffers to coincide.
    if (!has_key_) {
        if (out.size() < plaintext.size()) return err("output buffer too small");
        if (!plaintext.empty()) std::memmove(out.data(), plaintext.data(), plaintext.size());
        return plaintext.size();
    }
    // The ciphertext is the plaintext plus a 16-byte tag, so a 32-byte static key becomes 48
    // bytes.
    if (out.size() < plaintext.size() + TAGLEN) return err("output buffer too small");
    // The last nonce value is reserved; a session that reaches it must end instead of reusing one.
    if (n_ == UINT64_MAX) return err("nonce exhausted");
    uint8_t nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];
    nonce_bytes(n_, nonce);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(), ad.data(),
                                              ad.size(), nullptr, nonce, k_.data());
    // The counter moves only after a successful encryption, so each nonce value is used once per
    // key.
    ++n_;
    return static_cast<size_t>(written);
}

Result<size_t> CipherState::decrypt_with_ad(std::span<const uint8_t> ad, std::span<const uint8_t> ciphertext,
                                            std::span<uint8_t> out) {
    if (!has_key_) {
        if (out.size() < ciphertext.size()) return err("output buffer too small");
        if (!ciphertext.empty()) std::memmove(out.data(), ciphertext.data(), ciphertext.size());
        return ciphertext.size();
    }
    // The tag is the last TAGLEN bytes, so the output needs the ciphertext length less 16.
    if (ciphertext.size() < TAGLEN) return err("message shorter than its tag");
    if (out.size() < ciphertext.size() - TAGLEN) return err("output buffer too small");
    if (n_ == UINT64_MAX) return err("nonce exhausted");
    uint8_t nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];
    nonce_bytes(n_, nonce);
    unsigned long long written = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, ciphertext.data(), ciphertext.size(),
                                                  ad.data(), ad.size(), nonce, k_.data()) != 0)
        return err("decryption failed (wrong key or altered message)");
    ++n_;
    return static_cast<size_t>(written);
}

// SymmetricState

SymmetricState::SymmetricState(std::string_view protocol_name) {
    ensure_sodium();
    // Names up to 64 bytes are copied into h_, which the Secret constructor zeroed, so the rest
    // stays zero padding. Both names here, at 33 and 32 bytes, take this path.
    if (protocol_name.size() <= HASHLEN) {
        std::memcpy(h_.data(), protocol_name.data(), protocol_name.size());
    } else {
        hash({reinterpret_cast<const uint8_t*>(protocol_name.data()), protocol_name.size()}, {}, h_.data());
    }
    // The chaining key starts equal to the initial hash.
    ck_ = h_;
}

void SymmetricState::mix_key(std::span<const uint8_t> input_key_material) {
    Secret<HASHLEN> next_ck;
    Secret<HASHLEN> temp_k;
    // The first HKDF output replaces the chaining key. Only the first 32 of the second output's 64
    // bytes become the cipher key, and the cipher's nonce restarts.
    hkdf2(ck_.view(), input_key_material, next_ck.data(), temp_k.data());
    ck_ = std::move(next_ck);
    cipher_.initialize_key(std::span<const uint8_t, KEYLEN>(temp_k.data(), KEYLEN));
}

void SymmetricState::mix_hash(std::span<const uint8_t> data) {
    uint8_t next[HASHLEN];
    hash(h_.view(), data, next);
    std::memcpy(h_.data(), next, HASHLEN);
}

Result<size_t> SymmetricState::encrypt_and_hash(std::span<const uint8_t> plaintext, std::span<uint8_t> out) {
    // The associated data is h before this message is mixed in. The bytes actually written,
    // ciphertext or copied plaintext, are what get hashed, matching what decrypt_and_hash hashes
    // on the other side.
    auto written = cipher_.encrypt_with_ad(h_.view(), plaintext, out);
    if (!written) return written;
    mix_hash(out.first(*written));
    return written;
}

Result<size_t> SymmetricState::decrypt_and_hash(std::span<const uint8_t> ciphertext, std::span<uint8_t> out) {
    auto written = cipher_.decrypt_with_ad(h_.view(), ciphertext, out);
    if (!written) return written;
    mix_hash(ciphertext);
    return written;
}

// Uses an empty input and leaves the state unchanged. Each key is the first 32 bytes of an HKDF
// output.
void SymmetricState::split(CipherState& first, CipherState& second) const {
    Secret<HASHLEN> k1;
    Secret<HASHLEN> k2;
    hkdf2(ck_.view(), {}, k1.data(), k2.data());
    first.initialize_key(std::span<const uint8_t, KEYLEN>(k1.data(), KEYLEN));
    second.initialize_key(std::span<const uint8_t, KEYLEN>(k2.data(), KEYLEN));
}

// TransportState

Result<size_t> TransportState::write_message(std::span<const uint8_t> plaintext, std::span<uint8_t> out) {
    // The limit covers the ciphertext with its tag, so a plaintext may be at most 65519 bytes.
    if (plaintext.size() + TAGLEN > MAX_MESSAGE_LEN) return err("message too long");
    return send_.encrypt_with_ad({}, plaintext, out);
}

Result<size_t> TransportState::read_message(std::span<const uint8_t> message, std::span<uint8_t> out) {
    // Checked against the wire length, tag included.
    if (message.size() > MAX_MESSAGE_LEN) return err("message too long");
    return receive_.decrypt_with_ad({}, message, out);
}

// HandshakeState

HandshakeState::HandshakeState(Pattern pattern, bool initiator)
    : pattern_(pattern), initiator_(initiator), symmetric_(protocol_name(pattern)) {
    // Mixing an empty prologue still rehashes h: h becomes H(h).
    symmetric_.mix_hash({});  // the empty prologue
}

Result<HandshakeState> HandshakeState::initiator(Pattern pattern, const KeyPair* local_static,
                                                 const PublicKey& remote_static) {
    // Only IK uses the initiator's static key; an N initiator may pass null.
    if (pattern == Pattern::IK && !local_static) return err("IK needs a local static key");
    HandshakeState state(pattern, true);
    if (pattern == Pattern::IK) state.s_ = *local_static;
    state.rs_ = remote_static;
    // Both sides hash the responder's static key in the same place, the initiator from the given
    // key and the responder from its own key, so their hashes agree before the first message.
    state.symmetric_.mix_hash(remote_static);  // the responder's pre-message
    return state;
}

Result<HandshakeState> HandshakeState::responder(Pattern pattern, const KeyPair& local_static) {
    HandshakeState state(pattern, false);
    state.s_ = local_static;
    state.symmetric_.mix_hash(local_static.public_key);
    return state;
}

size_t HandshakeState::message_count() const { return messages_of(pattern_).size(); }

// The initiator writes on even messages and the responder on odd ones. In IK the initiator writes
// message 0 and reads message 1.
bool HandshakeState::is_my_turn() const { return (next_message_ % 2 == 0) == initiator_; }

Result<size_t> HandshakeState::write_message(std::span<const uint8_t> payload, std::span<uint8_t> out) {
    if (is_finished() || spent_) return err("handshake already finished");
    if (!is_my_turn()) return err("not this side's turn to write");
    const MessagePattern message = messages_of(pattern_)[next_message_];
    size_t at = 0;
    for (size_t i = 0; i < message.count; ++i) {
        switch (message.tokens[i]) {
            case Token::e: {
                if (out.size() - at < DHLEN) return err("output buffer too small");
                // A fixed test ephemeral is kept; otherwise a fresh one is drawn the first time it
                // is needed.
                if (!e_) e_ = generate_key_pair();
                std::memcpy(out.data() + at, e_->public_key.data(), DHLEN);
                symmetric_.mix_hash(e_->public_key);
                at += DHLEN;
                break;
            }
            case Token::s: {
                // In IK, es has already produced a key, so the static key goes out encrypted as 48
                // bytes.
                auto written = symmetric_.encrypt_and_hash(s_->public_key, out.subspan(at));
                if (!written) return written;
                at += *written;
                break;
            }
            default: {
                auto mixed = mix_dh(static_cast<int>(message.tokens[i]));
                if (!mixed) return err(mixed.error());
                break;
            }
        }
    }
    auto written = symmetric_.encrypt_and_hash(payload, out.subspan(at));
    if (!written) return written;
    at += *written;
    if (at > MAX_MESSAGE_LEN) return err("message too long");
    ++next_message_;
    return at;
}

Result<size_t> HandshakeState::read_message(std::span<const uint8_t> message, std::span<uint8_t> payload_out) {
    if (is_finished() || spent_) return err("handshake already finished");
    if (is_my_turn()) return err("not this side's turn to read");
    // Checked before parsing.
    if (message.size() > MAX_MESSAGE_LEN) return err("message too long");
    const MessagePattern pattern = messages_of(pattern_)[next_message_];
    size_t at = 0;
    for (size_t i = 0; i < pattern.count; ++i) {
        switch (pattern.tokens[i]) {
            case Token::e: {
                if (message.size() - at < DHLEN) return err("message too short");
                PublicKey re;
                std::memcpy(re.data(), message.data() + at, DHLEN);
                re_ = re;
                symmetric_.mix_hash(re);
                at += DHLEN;
                break;
            }
            case Token::s: {
                // A static key arrives encrypted, 48 bytes, once a key exists; it arrives as plain
                // 32 bytes otherwise.
                const size_t len = DHLEN + (symmetric_.has_key() ? TAGLEN : 0);
                if (message.size() - at < len) return err("message too short");
                PublicKey rs;
                auto read = symmetric_.decrypt_and_hash(message.subspan(at, len), rs);
                if (!read) return read;
                rs_ = rs;
                at += len;
                break;
            }
            default: {
                auto mixed = mix_dh(static_cast<int>(pattern.tokens[i]));
                if (!mixed) return err(mixed.error());
                break;
            }
        }
    }
    // Everything after the tokens is the payload; once a key exists, it must be at least 16 bytes
    // for its tag.
    auto read = symmetric_.decrypt_and_hash(message.subspan(at), payload_out);
    if (!read) return read;
    ++next_message_;
    return read;
}

// ee, es, se, ss: the first letter names the initiator's key, the second the responder's.
Status HandshakeState::mix_dh(int token) {
    // For es, an initiator pairs its own ephemeral key with the remote static key, while a
    // responder pairs its own static key with the remote ephemeral key.
    const Token t = static_cast<Token>(token);
    const bool initiator_key_is_e = t == Token::ee || t == Token::es;
    const bool responder_key_is_e = t == Token::ee || t == Token::se;
    const bool local_is_e = initiator_ ? initiator_key_is_e : responder_key_is_e;
    const bool remote_is_e = initiator_ ? responder_key_is_e : initiator_key_is_e;
    const std::optional<KeyPair>& local = local_is_e ? e_ : s_;
    const std::optional<PublicKey>& remote = remote_is_e ? re_ : rs_;
    if (!local || !remote) return err("missing key for this handshake step");
    auto shared = dh(*local, *remote);
    if (!shared) return err(shared.error());
    symmetric_.mix_key(shared->view());
    return Ok{};
}

// The first cipher carries initiator-to-responder traffic, so the responder swaps the pair to send
// on the second. The local key pairs are cleared, and the handshake hash stays readable.
Result<TransportState> HandshakeState::into_transport() {
    if (!is_finished() || spent_) return err("handshake not finished");
    spent_ = true;
    CipherState first;
    CipherState second;
    symmetric_.split(first, second);
    e_.reset();
    s_.reset();
    if (initiator_) return TransportState(std::move(first), std::move(second));
    return TransportState(std::move(second), std::move(first));
}

}  // namespace mavo_wire::noise
