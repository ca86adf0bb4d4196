#pragma once
// Atomic file replacement: readers see either the old content or the new, never a mix, and a
// crash never leaves a half-written file under the real name.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/base/result.h"

namespace atomic_file {

struct WriteOptions {
    mode_t mode = 0600;
    // Missing ancestors of the file are created, each with mode 0700.
    bool create_parents = false;
    // Flush the file and its directory to the disk before returning. Only measurements turn this
    // off, to tell the cost of the flush apart from the rest.
    bool durable = true;
};

// Every write also removes the temporary files a writer of the same file killed before this
// process started left beside it.

// The file ends up holding exactly `bytes`, readable and writable by the owner only.
mavo::Status write_private(const std::filesystem::path& path, std::string_view bytes);

// The same with the given mode, creating missing parent directories first.
mavo::Status write_creating_parent_with_mode(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

mavo::Status write(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options);

// Whether nothing can be written at `path` because the nearest existing folder above it sits on a
// file system mounted read-only.
bool on_read_only_file_system(const std::filesystem::path& path);

// Creates every missing directory of `dir` with `mode`; existing ones are left as they are.
mavo::Status create_directories(const std::filesystem::path& dir, mode_t mode);

}  // namespace atomic_file
