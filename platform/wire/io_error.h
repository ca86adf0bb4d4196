#pragma once
// An I/O failure of a socket or a decoder: what kind it is and the text to show.

#include <string>

namespace mavo_wire {

struct IoError {
    enum class Kind {
        UnexpectedEof,    // the other side closed the connection
        TimedOut,         // our deadline or the kernel's (ETIMEDOUT) passed
        Interrupted,      // a signal arrived (EINTR): try again
        ConnectionReset,  // the other side reset or aborted the connection
        BrokenPipe,       // writing to a connection the other side has closed
        Cancelled,        // our own stop signal ended the wait
        InvalidData,
        Other,
    };

    Kind kind = Kind::Other;
    std::string text;

    static IoError unexpected_eof() { return {Kind::UnexpectedEof, "unexpected end of file"}; }
    static IoError timed_out() { return {Kind::TimedOut, "timed out"}; }
    static IoError cancelled() { return {Kind::Cancelled, "stopped"}; }
    static IoError invalid_data(std::string text) { return {Kind::InvalidData, std::move(text)}; }
    // From an errno value.
    static IoError from_errno(int code);
};

}  // namespace mavo_wire
