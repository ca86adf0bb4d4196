#pragma once
// Small text forms the diagnostic modes print: shortened URLs, compared names, the quoted form of
// a query, the kind of an image by its first bytes, and the error line a failed mode ends with.

#include <cstdint>
#include <cstdio>
#include <span>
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

// One line of results.
template <class... Args>
void say(const ModeOutput& io, fmt::format_string<Args...> format, Args&&... args) {
    fmt::print(io.out, format, std::forward<Args>(args)...);
    std::fputc('\n', io.out);
}

// One announcement or failure line, after everything said so far, so the two streams interleave
// in the order they were written.
template <class... Args>
void warn(const ModeOutput& io, fmt::format_string<Args...> format, Args&&... args) {
    std::fflush(io.out);
    fmt::print(io.err, format, std::forward<Args>(args)...);
    std::fputc('\n', io.err);
    std::fflush(io.err);
}

// Ends a mode the way a failed program run does: "Error: " and the error's debug form; status 1.
int fail_with_text(const ModeOutput& io, std::string_view error);
int fail_with_backend_error(const ModeOutput& io, const BackendError& error);

}  // namespace reko::diagnostics
