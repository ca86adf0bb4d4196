/*
 * Derives a per-user, per-machine identifier from the first readable, well-formed machine-id file.
 * read_machine_id opens the file, reads at most 256 bytes, drops one trailing newline and accepts
 * only 32 lowercase hex digits that are not all zeros. load_from tries the files in order and
 * hashes the accepted id with BLAKE3, under a fixed label and the uid. It returns the first
 * success, or one error joining every file's failure text.
 */
#include "platform/sys/runtime_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/base/blake3.h"
#include "platform/sys/fd.h"

namespace runtime_identity::unix {

namespace {

namespace fs = std::filesystem;

// A machine id is 32 hexadecimal digits and a line break; anything much longer is not one.
constexpr size_t k_machine_id_read_limit = 256;

mavo::Result<std::string> read_machine_id(const fs::path& path) {
    mavo::sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return mavo::err(fmt::format("{}: {}", path.string(), mavo::sys::error_text(errno)));
    auto read = mavo::sys::read_up_to(fd.get(), k_machine_id_read_limit);
    if (!read) return mavo::err(fmt::format("{}: {}", path.string(), read.error()));
    std::string text = std::move(*read);
    // Only one line break is dropped: a file ending in "\r\n" or two newlines then fails the
    // length check.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // Uppercase hex digits are rejected.
    bool well_formed = text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos &&
                       text.find_first_not_of('0') != std::string::npos;
    if (!well_formed) return mavo::err(fmt::format("{}: not a machine id", path.string()));
    return text;
}

}  // namespace

mavo::Result<RuntimeIdentity> load_from(std::span<const fs::path> machine_id_files, uid_t uid) {
    std::vector<std::string> failures;
    // Files after the first accepted one are never opened.
    for (const auto& path : machine_id_files) {
        auto machine_id = read_machine_id(path);
        if (!machine_id) {
            failures.push_back(machine_id.error());
            continue;
        }
        // The label keeps this value apart from any other hash of the same machine id.
        auto digest = mavo::blake3::Hasher()
                          .update("mavo runtime identity v1\n")
                          .update(*machine_id)
                          .update(fmt::format("\nuid {}", uid))
                          .digest();
        RuntimeIdentity identity;
        identity.identifier = digest;
        return identity;
    }
    // Only an empty list of paths reaches this error.
    if (failures.empty()) return mavo::err("no machine id source");
    // Two failing files give "no usable machine id (a: reason; b: reason)".
    return mavo::err(fmt::format("no usable machine id ({})", fmt::join(failures, "; ")));
}

mavo::Result<RuntimeIdentity> load() {
    const fs::path sources[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    return load_from(sources, ::geteuid());
}

}  // namespace runtime_identity::unix
