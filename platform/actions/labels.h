#pragma once
// Texts the registry shows to people: labels handed in by applications and titles made from
// identifiers.

#include <string>
#include <string_view>

namespace mavo_actions {

inline constexpr size_t k_display_label_max_chars = 160;

// Every C0 and C1 control character becomes a space; a text longer than 160 characters keeps its
// first 160 followed by "…". Invalid UTF-8 is repaired first.
std::string display_label(std::string_view text);

// "SetVideoLiked", "set_video_liked" and "set-video-liked" all read "Set video liked"; runs of
// capitals stay together ("HTTPServer" reads "HTTP server").
std::string humanize_identifier(std::string_view identifier);

}  // namespace mavo_actions
