#pragma once
// Small text forms the diagnostic modes print: shortened URLs, compared names, the quoted form of
// a query, the kind of an image by its first bytes, and the error line a failed mode ends with.

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "backend/backend.h"
#include "backend/site_backend.h"

namespace reko::diagnostics {

// How the messages name the video site and its client library.
inline constexpr std::string_view k_site_name = "the video site";
inline constexpr std::string_view k_library_name = k_site_client_short_name;

// Exit statuses of the modes beyond success and a failed run.
inline constexpr int k_status_failed = 1;
inline constexpr int k_status_nothing_found = 2;
inline constexpr int k_status_no_picture = 3;

// "<none>" for an empty text; else the text up to its first "?", cut to 72 bytes with "…"
// appended (the whole text stays when the cut would split a character).
std::string shorten_url_for_log(std::string_view url);

// A count as a probe prints it: the number, or "unknown" for 0, which the sources give where the
// answer holds no count; counted(5, "views") is "5 views", counted(0, "views") "views unknown".
std::string known_count(std::uint64_t count);
std::string counted(std::uint64_t count, std::string_view noun);

// Surrounding white space trimmed, letters lower-cased.
std::string normalize_name(std::string_view name);

// The text in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text);

// "JPEG", "PNG", "WEBP", "GIF" or "OTHER".
std::string_view sniff_image_format(std::span<const std::uint8_t> bytes);

// Where a mode writes: results to `out`, announcements and failures to `err`.
struct ModeOutput {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// A write or a flush of a mode's output failed (a full disk, a closed descriptor): the report
// did not arrive. Thrown by the writers below and turned into the mode's error at its edge.
class ReportNotWritten : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes all of `text` and throws ReportNotWritten when any of it could not be written;
// `stream_name` says which stream in the error ("standard output").
void write_checked(std::FILE* stream, std::string_view text, std::string_view stream_name);
void flush_checked(std::FILE* stream, std::string_view stream_name);

// A value as a mode prints it: text from outside (titles, names, error texts) with its control
// characters and invisible format characters replaced, so that what a site sends cannot move,
// clear or retitle the terminal, nor reorder what the user reads.
std::string printable_text(std::string_view text);
inline std::string printable(const std::string& text) { return printable_text(text); }
inline std::string printable(std::string_view text) { return printable_text(text); }
inline std::string printable(const char* text) { return printable_text(text); }
template <class T>
const T& printable(const T& value) {
    return value;
}

// One line of results. The format is the program's own; every value is made printable.
template <class... Args>
void say(const ModeOutput& io, fmt::format_string<Args...> format, Args&&... args) {
    std::string line = fmt::format(fmt::runtime(fmt::string_view(format)), printable(args)...);
    line += '\n';
    write_checked(io.out, line, "standard output");
}

// One announcement or failure line, after everything said so far, so the two streams interleave
// in the order they were written.
template <class... Args>
void warn(const ModeOutput& io, fmt::format_string<Args...> format, Args&&... args) {
    flush_checked(io.out, "standard output");
    std::string line = fmt::format(fmt::runtime(fmt::string_view(format)), printable(args)...);
    line += '\n';
    write_checked(io.err, line, "standard error");
    flush_checked(io.err, "standard error");
}

// Ends a mode the way a failed program run does: "Error: " and the error's debug form; status 1.
int fail_with_text(const ModeOutput& io, std::string_view error);
int fail_with_backend_error(const ModeOutput& io, const BackendError& error);

}  // namespace reko::diagnostics
