#pragma once
// UTF-8 checks and Unicode case handling (through GLib), shared by every module that matches text.

#include <string>
#include <string_view>

namespace mavo::text {

bool is_valid_utf8(std::string_view s);

// The text itself when it is valid UTF-8; else a copy with every invalid sequence replaced by U+FFFD.
std::string make_valid_utf8(std::string_view s);

// Leading and trailing Unicode white space removed.
std::string_view trim(std::string_view s);

// Lower-cased by the Unicode rules. Invalid UTF-8 is made valid first, so this never fails.
std::string to_lower(std::string_view s);

// Trimmed of Unicode white space, then lower-cased: the form every matching compares.
std::string fold_case(std::string_view s);

bool has_control_char(std::string_view s);

// The text with every control character (C0 but tab, DEL and C1) replaced by `replacement`, or
// dropped when it is empty; an escape sequence (ESC or a C1 control with what it introduces,
// "\x1b[31m") goes whole. With `keep_line_breaks` the line breaks stay, each CR LF and each lone
// CR made one LF. Invalid UTF-8 is made valid first. Outside text passes through this before it
// reaches a terminal or the screen: an escape sequence in a title must not retitle or clear the
// user's terminal.
std::string replace_control_chars(std::string_view s, std::string_view replacement, bool keep_line_breaks = false);

// The text without the explicit bidirectional embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069): text from outside must not reorder what is shown around it.
std::string without_bidi_controls(std::string_view s);

// The text with every invisible character that can hide or reorder what is read replaced by
// `replacement`: the format characters (direction marks, embeddings, overrides and isolates,
// zero-width characters, the soft hyphen, the word joiner, the byte order mark and the like), the
// tag characters, and the line and paragraph separators. A zero-width joiner or non-joiner stays
// between two visible characters, where it joins an emoji sequence or Persian letters, and the
// tags that spell a subdivision flag stay after its black flag. For a terminal.
std::string replace_format_chars(std::string_view s, std::string_view replacement);

// Whether the text holds a line break: LF, CR, U+2028 or U+2029.
bool has_line_break(std::string_view s);

// The text with each line break (LF, CR, CR LF, U+2028, U+2029) made one space: a field of one
// line stays one line, and a title one paragraph, whatever a name from outside holds.
std::string on_one_line(std::string_view s);

// The longest start of the text of at most `max_bytes` bytes that does not split a character.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);

// At most `max_bytes` bytes of the text, cut at a character boundary, with "…" appended when cut.
std::string cut_to_bytes(std::string_view s, size_t max_bytes);

// The text in double quotes with quotes, backslashes and control characters escaped ("a\"b\n",
// "\u{1}"), as diagnostic renderings of records show their texts. Invalid UTF-8 is made valid first.
std::string debug_quote(std::string_view s);

}  // namespace mavo::text
