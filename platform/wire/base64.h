#pragma once
// Base64 in the four forms RFC 4648 allows: the standard and URL-safe alphabets, each with
// canonical padding or none.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mavo_wire::base64 {

enum class Variant { Standard, StandardNoPad, UrlSafe, UrlSafeNoPad };

std::string encode(std::span<const uint8_t> bytes, Variant variant = Variant::Standard);
// Nothing when the text is not exactly one canonical encoding in that form.
std::optional<std::vector<uint8_t>> decode(std::string_view text, Variant variant);

}  // namespace mavo_wire::base64
