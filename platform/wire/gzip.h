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

// Inflates the first member of `data` but stops after `max_output` bytes: a result of exactly
// `max_output` bytes may have been cut, so callers pass their bound plus one.
mavo::Result<std::vector<uint8_t>, IoError> decompress(std::span<const uint8_t> data, size_t max_output);

}  // namespace mavo_wire::gzip
