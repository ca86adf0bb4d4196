#pragma once
// Length-prefixed frames: a 4-byte length, then that many payload bytes. The settings say how
// large a frame may be, the byte order of the length and whether empty frames are allowed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/result.h"
#include "platform/wire/io_error.h"

namespace wire_frame {

enum class Endian { Little, Big };

struct FrameError {
    enum class Kind { TooLarge, Empty, TruncatedLength, Truncated, Io };

    Kind kind = Kind::Io;
    uint64_t length = 0;   // TooLarge: the announced or offered length
    uint64_t maximum = 0;  // TooLarge: the limit
    size_t read = 0;       // TruncatedLength: how many length bytes arrived
    std::string detail;    // Truncated, Io: the I/O error's text
    mavo_wire::IoError::Kind io_kind = mavo_wire::IoError::Kind::Other;  // Truncated, Io: the I/O error's kind

    std::string text() const;
    // For callers that report every failure as an I/O error. A truncated frame keeps the kind of
    // the error that cut it short (the other side closed or reset the connection, a time-out).
    mavo_wire::IoError to_io_error() const;
};

struct Framing {
    size_t max_len = 65535;
    Endian endian = Endian::Little;
    bool allow_empty = true;

    static constexpr size_t PREFIX_LEN = 4;

    mavo::Result<std::vector<uint8_t>, FrameError> encode(std::span<const uint8_t> payload) const;
    // The payload length a prefix announces, or the error it is (too large, empty when not allowed).
    mavo::Result<size_t, FrameError> decode_length(std::span<const uint8_t, PREFIX_LEN> prefix) const;
};

// What an I/O error met while reading the length prefix means, given how many of its bytes had
// arrived: read again, the stream ended cleanly between frames, or a frame error.
struct Retry {};
struct CleanEnd {};
using PrefixOutcome = std::variant<Retry, CleanEnd, FrameError>;
PrefixOutcome classify_prefix_error(const mavo_wire::IoError& error, size_t bytes_read);

// An I/O error met while reading a payload: the frame is truncated.
FrameError truncated(const mavo_wire::IoError& error);

}  // namespace wire_frame
