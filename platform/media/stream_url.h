#pragma once
// Which addresses the engine agrees to open.

#include <cstddef>
#include <string_view>

namespace media::engine {

inline constexpr size_t k_max_stream_url_bytes = 8192;

// An absolute http or https address (scheme in any case) with a host, no white space or
// control characters, and at most k_max_stream_url_bytes long. Everything else, local files
// included, is refused.
bool is_stream_url(std::string_view url);

}  // namespace media::engine
