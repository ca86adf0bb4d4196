#pragma once
// What the document and the snapshot writer share of a document's saved form.

#include <cstdint>
#include <string_view>

#include "platform/base/text.h"
#include "platform/doc/codec.h"
#include "platform/doc/document.h"

namespace mavo::doc::saved_form {

// Encoded value tags.
enum Tag : uint8_t {
    TAG_NULL = 0,
    TAG_FALSE = 1,
    TAG_TRUE = 2,
    TAG_INT = 3,
    TAG_UINT = 4,
    TAG_F64 = 5,
    TAG_TEXT = 6,
    TAG_BYTES = 7,
    TAG_MAP = 8,
    TAG_DELETE = 9,
};

// Nearly every text a document holds is ASCII, which needs no closer look than this.
inline bool valid_text(std::string_view s) {
    unsigned char seen = 0;
    for (char c : s) seen |= static_cast<unsigned char>(c);
    return seen < 0x80 || text::is_valid_utf8(s);
}

// A put's value after its tag.
void encode_scalar(codec::Writer& w, const ScalarView& value);

// A new actor id, random where the kernel gives randomness.
ActorId random_actor();

}  // namespace mavo::doc::saved_form
