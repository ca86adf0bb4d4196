#pragma once
// Who owns the history: the user's runtime identity when the platform has one, else an id kept
// in a small file, else one derived from the user and host names.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/sys/runtime_identity.h"

namespace reko::history_store {

// Where owner_id looks; the system's own sources unless a test replaces them.
struct OwnerIdSources {
    std::function<mavo::Result<runtime_identity::RuntimeIdentity>()> runtime_identity;
    std::optional<std::filesystem::path> data_local_dir;
    std::filesystem::path temp_dir;
    // The environment variable's value when it is set.
    std::function<std::optional<std::string>(const char* name)> env;
    uid_t uid = 0;
};

OwnerIdSources system_owner_id_sources();

// Always an id beginning "user:"; never fails.
std::string owner_id();
std::string owner_id(const OwnerIdSources& sources);

// <data home>/mavo/reko/history-owner, or, without a data home, the same below a private
// per-user directory in the temporary directory. Nothing when that directory is not safely ours.
std::optional<std::filesystem::path> owner_id_file_path(const OwnerIdSources& sources);

}  // namespace reko::history_store
