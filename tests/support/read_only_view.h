#pragma once
// A folder as a read-only disk shows it: the code under test runs in a child process that sees
// the folder mounted read-only in a mount namespace of its own, so nothing else on the machine
// is touched and permission bits (which root ignores) play no part.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace reko::test_support {

// Runs `body` in a child that sees `folder` read-only and returns the text it returned (or a
// sentence saying the child failed); nothing when this machine does not let a test make such a
// mount (the caller skips).
std::optional<std::string> with_read_only_folder(const std::filesystem::path& folder,
                                                 const std::function<std::string()>& body);

}  // namespace reko::test_support
