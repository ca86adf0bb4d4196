#include "tests/support/fake_program.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace reko::test_support {
namespace {

// Written with close-on-exec so a child forked meanwhile by another thread cannot keep the
// file open for writing, which would make running it fail with "text file busy".
void write_executable(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

FakeProgram::FakeProgram(std::string_view name, std::string_view body) {
    path_ = (dir_.path() / std::string(name)).string();
    write_executable(path_, "#!/bin/sh\n" + std::string(body) + "\n");
    const char* old = std::getenv("PATH");
    had_path_ = old != nullptr;
    if (old) saved_path_ = old;
    std::string path = dir();
    if (had_path_) path += ":" + saved_path_;
    ::setenv("PATH", path.c_str(), 1);
}

FakeProgram::~FakeProgram() {
    if (had_path_) {
        ::setenv("PATH", saved_path_.c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
}

}  // namespace reko::test_support
