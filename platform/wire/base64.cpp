/*
 * Encodes and decodes base64 through libsodium, mapping each Variant to libsodium's matching
 * variant constant. encode sizes its string with libsodium's length macro, which counts a
 * terminating zero, and then drops that zero. decode fails when libsodium rejects the text or
 * stops before its end, so trailing characters are refused.
 */
#include "platform/wire/base64.h"

#include <sodium.h>

namespace mavo_wire::base64 {

namespace {

int sodium_variant(Variant variant) {
    switch (variant) {
        case Variant::Standard:
            return sodium_base64_VARIANT_ORIGINAL;
        case Variant::StandardNoPad:
            return sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
        case Variant::UrlSafe:
            return sodium_base64_VARIANT_URLSAFE;
        case Variant::UrlSafeNoPad:
            return sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    }
    // Reached only for a value outside the four named enumerators; it falls back to the padded
    // standard alphabet.
    return sodium_base64_VARIANT_ORIGINAL;
}

}  // namespace

std::string encode(std::span<const uint8_t> bytes, Variant variant) {
    const int v = sodium_variant(variant);
    // The macro's length includes the terminating zero, so 5 input bytes with padding give 9 here:
    // 8 characters and the zero.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), unsigned(v)), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), v);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

std::optional<std::vector<uint8_t>> decode(std::string_view text, Variant variant) {
    // An upper bound for any input length: 10 unpadded characters hold at most 7 bytes, and 10 / 4
    // * 3 + 3 gives 9.
    std::vector<uint8_t> bytes(text.size() / 4 * 3 + 3);
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_variant(variant)) != 0)
        return std::nullopt;
    // libsodium reports where parsing stopped instead of failing, so this is where text with
    // unconsumed characters is rejected.
    if (end != text.data() + text.size()) return std::nullopt;
    bytes.resize(len);
    return bytes;
}

}  // namespace mavo_wire::base64
