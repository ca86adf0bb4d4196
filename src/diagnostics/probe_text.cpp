/*
 * Text helpers for the diagnostic modes: shortened URLs for logs, wording for counts that may be
 * unknown, quoting and replacement of control and format characters, image formats told by their
 * leading bytes, and writes to the report streams. The checked writes throw ReportNotWritten with
 * the system's reason when a stream fails. The error-line path does not check its writes and
 * returns k_status_failed either way.
 */
#include "diagnostics/probe_text.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/base/text.h"

namespace reko::diagnostics {
namespace {

// The cut length counts bytes, not characters.
constexpr std::size_t k_shortened_url_bytes = 72;

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    if (bytes.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (bytes[i] != std::uint8_t(prefix[i])) return false;
    }
    return true;
}

bool is_continuation_byte(char c) { return (std::uint8_t(c) & 0xC0) == 0x80; }

}  // namespace

std::string shorten_url_for_log(std::string_view url) {
    if (url.empty()) return "<none>";
    // The query is dropped first; with no '?', find returns npos and the whole URL is kept.
    const std::string_view without_query = url.substr(0, url.find('?'));
    if (without_query.size() <= k_shortened_url_bytes) return std::string(without_query);
    // A cut inside a character keeps the whole text rather than splitting it.
    if (is_continuation_byte(without_query[k_shortened_url_bytes])) return std::string(without_query) + "…";
    return std::string(without_query.substr(0, k_shortened_url_bytes)) + "…";
}

// Zero reads as unknown, not as none.
std::string known_count(std::uint64_t count) { return count == 0 ? std::string("unknown") : std::to_string(count); }

std::string counted(std::uint64_t count, std::string_view noun) {
    if (count == 0) return fmt::format("{} unknown", noun);
    return fmt::format("{} {}", count, noun);
}

std::string normalize_name(std::string_view name) { return mavo::text::fold_case(name); }

std::string quoted(std::string_view text) { return mavo::text::debug_quote(text); }

std::string_view sniff_image_format(std::span<const std::uint8_t> bytes) {
    if (starts_with_bytes(bytes, "\xFF\xD8\xFF")) return "JPEG";
    if (starts_with_bytes(bytes, "\x89PNG")) return "PNG";
    // RIFF at offset 0 and WEBP at offset 8; twelve bytes are needed for both to fit.
    if (bytes.size() >= 12 && starts_with_bytes(bytes, "RIFF") && starts_with_bytes(bytes.subspan(8), "WEBP"))
        return "WEBP";
    if (starts_with_bytes(bytes, "GIF8")) return "GIF";
    return "OTHER";
}

void write_checked(std::FILE* stream, std::string_view text, std::string_view stream_name) {
    if (text.empty()) return;
    // errno is cleared so a value left by an earlier call is not reported as this write's reason.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size()) return;
    const int error = errno;
    throw ReportNotWritten(
        fmt::format("could not write to {}: {}", stream_name, error != 0 ? std::strerror(error) : "the write failed"));
}

void flush_checked(std::FILE* stream, std::string_view stream_name) {
    errno = 0;
    // ferror also catches a failed earlier write even when the flush itself succeeds.
    if (std::fflush(stream) == 0 && !std::ferror(stream)) return;
    const int error = errno;
    throw ReportNotWritten(fmt::format("could not write to {}: {}", stream_name,
                                       error != 0 ? std::strerror(error) : "an earlier write failed"));
}

std::string printable_text(std::string_view text) {
    return mavo::text::replace_format_chars(mavo::text::replace_control_chars(text, "\uFFFD"), "\uFFFD");
}

namespace {

// The error line goes out whatever became of the report; a standard error that cannot take it
// leaves the status to tell.
int print_error_line(const ModeOutput& io, const std::string& line) {
    // Neither call is checked, so the status is returned even when standard error cannot take the
    // line.
    std::fwrite(line.data(), 1, line.size(), io.err);
    std::fflush(io.err);
    return k_status_failed;
}

}  // namespace

int fail_with_text(const ModeOutput& io, std::string_view error) {
    // Standard output is flushed first so the error line comes after any report text still
    // buffered.
    std::fflush(io.out);
    return print_error_line(io, fmt::format("Error: {}\n", quoted(error)));
}

int fail_with_backend_error(const ModeOutput& io, const BackendError& error) {
    std::fflush(io.out);
    return print_error_line(io, fmt::format("Error: {}\n", debug_string(error)));
}

}  // namespace reko::diagnostics
