/*
 * Builds and checks the 4-byte length prefix of each frame, and turns I/O failures met while
 * reading a frame into FrameError values. Framing::encode and decode_length apply the same size
 * limit, byte order and empty-frame rule in both directions. classify_prefix_error and truncated
 * map an I/O error by the point in the frame where it struck, and FrameError::to_io_error maps a
 * frame error back for callers that deal only in IoError.
 */
#include "platform/wire/wire_frame.h"

#include <fmt/format.h>

namespace wire_frame {

using IoKind = mavo_wire::IoError::Kind;

std::string FrameError::text() const {
    switch (kind) {
        case Kind::TooLarge:
            return fmt::format("frame length {} exceeds maximum {}", length, maximum);
        case Kind::Empty:
            return "empty frame";
        case Kind::TruncatedLength:
            return fmt::format("truncated frame length ({} of 4 bytes)", read);
        case Kind::Truncated:
            return fmt::format("truncated frame: {}", detail);
        case Kind::Io:
            return detail;
    }
    // Reached only for a kind value outside the enumeration.
    return detail;
}

mavo_wire::IoError FrameError::to_io_error() const {
    using mavo_wire::IoError;
    // A cut-off prefix becomes UnexpectedEof; size and emptiness violations fall through to
    // InvalidData.
    if (kind == Kind::TruncatedLength) return {IoError::Kind::UnexpectedEof, text()};
    if (kind == Kind::Truncated || kind == Kind::Io) return {io_kind, text()};
    return {IoError::Kind::InvalidData, text()};
}

mavo::Result<std::vector<uint8_t>, FrameError> Framing::encode(std::span<const uint8_t> payload) const {
    // The second bound keeps the length within the 32-bit prefix even when max_len is set larger.
    if (payload.size() > max_len || payload.size() > UINT32_MAX)
        return mavo::err(FrameError{FrameError::Kind::TooLarge, payload.size(), max_len, 0, {}, IoKind::Other});
    if (payload.empty() && !allow_empty)
        return mavo::err(FrameError{FrameError::Kind::Empty, 0, max_len, 0, {}, IoKind::Other});
    std::vector<uint8_t> frame(PREFIX_LEN + payload.size());
    const auto len = static_cast<uint32_t>(payload.size());
    for (size_t i = 0; i < PREFIX_LEN; ++i) {
        // For a 3-byte payload, Little writes 03 00 00 00 and Big writes 00 00 00 03 ahead of the
        // payload.
        const size_t shift = endian == Endian::Little ? 8 * i : 8 * (PREFIX_LEN - 1 - i);
        frame[i] = static_cast<uint8_t>(len >> shift);
    }
    std::copy(payload.begin(), payload.end(), frame.begin() + PREFIX_LEN);
    return frame;
}

mavo::Result<size_t, FrameError> Framing::decode_length(std::span<const uint8_t, PREFIX_LEN> prefix) const {
    uint32_t len = 0;
    for (size_t i = 0; i < PREFIX_LEN; ++i) {
        const size_t shift = endian == Endian::Little ? 8 * i : 8 * (PREFIX_LEN - 1 - i);
        len |= static_cast<uint32_t>(prefix[i]) << shift;
    }
    // Checked after the bytes are assembled, so the error reports the length the peer announced.
    if (len > max_len) return mavo::err(FrameError{FrameError::Kind::TooLarge, len, max_len, 0, {}, IoKind::Other});
    if (len == 0 && !allow_empty)
        return mavo::err(FrameError{FrameError::Kind::Empty, 0, max_len, 0, {}, IoKind::Other});
    return static_cast<size_t>(len);
}

PrefixOutcome classify_prefix_error(const mavo_wire::IoError& error, size_t bytes_read) {
    using Kind = mavo_wire::IoError::Kind;
    if (error.kind == Kind::Interrupted) return Retry{};
    if (error.kind == Kind::UnexpectedEof) {
        // No prefix byte arrived, so the stream ended between frames; after 1 to 3 bytes the frame
        // is truncated and read records how many.
        if (bytes_read == 0) return CleanEnd{};
        return FrameError{FrameError::Kind::TruncatedLength, 0, 0, bytes_read, {}, IoKind::UnexpectedEof};
    }
    return FrameError{FrameError::Kind::Io, 0, 0, bytes_read, error.text, error.kind};
}

FrameError truncated(const mavo_wire::IoError& error) {
    return FrameError{FrameError::Kind::Truncated, 0, 0, 0, error.text, error.kind};
}

}  // namespace wire_frame
