#pragma once
// Benchmarks that start the program in processes of their own give it folders of its own: the
// XDG folders of this process (which its children inherit) move into a new folder under /tmp.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace bench {

// The new folder, or none when it could not be made.
inline std::optional<std::filesystem::path> use_throwaway_folders(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return std::nullopt;
    const std::filesystem::path dir = pattern;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    return dir;
}

}  // namespace bench
