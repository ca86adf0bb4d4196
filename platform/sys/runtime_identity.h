#pragma once
// The user's runtime identity: a value that stays the same for one user on one machine across
// runs, and differs between users and between machines.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/base/result.h"

namespace runtime_identity {

struct RuntimeIdentity {
    std::array<uint8_t, 32> identifier{};
};

namespace unix {

// From the machine id and the effective user id.
mavo::Result<RuntimeIdentity> load();

// The first machine-id file that can be read and holds a well-formed id, bound to `uid`.
mavo::Result<RuntimeIdentity> load_from(std::span<const std::filesystem::path> machine_id_files, uid_t uid);

}  // namespace unix

}  // namespace runtime_identity
