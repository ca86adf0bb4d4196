#pragma once
// An I/O failure of a socket or a decoder: what kind it is and the text to show.

#include <string>

namespace mavo_wire {

struct IoError {
    enum class Kind { UnexpectedEof, TimedOut, Interrupted, InvalidData, Other };

    Kind kind = Kind::Other;
    std::string text;

    static IoError unexpected_eof() { return {Kind::UnexpectedEof, "unexpected end of file"}; }
    static IoError timed_out() { return {Kind::TimedOut, "timed out"}; }
    static IoError invalid_data(std::string text) { return {Kind::InvalidData, std::move(text)}; }
    // From an errno value.
    static IoError from_errno(int code);
};

}  // namespace mavo_wire
