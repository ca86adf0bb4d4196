#pragma once
// Whole-file reads and writes for setting up and checking fixtures.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace reko::history_test {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent directories.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace reko::history_test
