#pragma once
// What the benchmarks that start the program in processes of their own share: folders of its
// own for the program (the XDG folders of this process, which its children inherit, move into a
// new folder under /tmp), and how busy the machine was while they ran.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace bench {

// The first three fields of /proc/loadavg (runnable threads over 1, 5 and 15 minutes): figures
// taken side by side on a busy machine read differently from those of an idle one.
inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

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
