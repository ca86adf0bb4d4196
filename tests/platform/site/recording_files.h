#pragma once
// The site's recorded answers as the recording tests read them: from the shared folder beside
// the checkout (REKO_SITE_RECORDINGS, or the build's default), never from a copy in the project.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace site_recordings {

inline std::string recordings_dir() {
    if (const char* env = std::getenv("REKO_SITE_RECORDINGS")) return env;
    return REKO_SITE_RECORDINGS;
}

// The file's bytes, or nothing when it is missing; `name` is relative to the recordings folder.
inline std::string read_file(const std::string& name) {
    std::ifstream in(recordings_dir() + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::optional<std::string> opt_string(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

inline std::optional<uint64_t> opt_u64(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<uint64_t>();
}

}  // namespace site_recordings
