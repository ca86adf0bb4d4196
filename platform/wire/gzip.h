#pragma once
// One gzip member (RFC 1952) written and read in memory, with a cap on what reading may produce.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/result.h"
#include "platform/wire/io_error.h"

namespace mavo_wire::gzip {

mavo::Result<std::vector<uint8_t>, IoError> compress(std::span<const uint8_t> data, int level);

// Inflates the first member of `data`, producing at most `max_output` bytes. When the member holds
// more, inflation stops there and `*exceeded` is set (the bytes so far are returned); nothing past
// the bound is ever inflated. The buffer grows with the output, never past `max_output`.
mavo::Result<std::vector<uint8_t>, IoError> decompress(std::span<const uint8_t> data, size_t max_output,
                                                       bool* exceeded);

}  // namespace mavo_wire::gzip
