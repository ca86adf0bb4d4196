#pragma once
// A private directory under the system's temporary folder, removed with everything in it when
// the object goes.

#include <filesystem>

namespace reko::test_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace reko::test_support
