#pragma once
// A shell script installed under a program's name in a temporary directory that is put in
// front of PATH, so code that runs the program by name finds the script. PATH is restored when
// the object goes; objects must go in the reverse order of their making.

#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace reko::test_support {

class FakeProgram {
public:
    // `body` is POSIX shell, run by /bin/sh with the program's arguments.
    FakeProgram(std::string_view name, std::string_view body);
    ~FakeProgram();
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

    std::string path() const { return path_; }
    std::string dir() const { return dir_.path().string(); }

private:
    TempDir dir_;
    std::string path_;
    std::string saved_path_;
    bool had_path_ = false;
};

}  // namespace reko::test_support
