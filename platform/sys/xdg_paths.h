#pragma once
// The user's standard directories, by the XDG base-directory rules: a variable holding an
// absolute path wins; an unset, empty or relative one falls back to the default under the home
// directory.

#include <filesystem>
#include <optional>
#include <string_view>

namespace xdg_paths {

// The directory an environment variable names, when it is set to an absolute path.
std::optional<std::filesystem::path> env_dir(std::string_view name);

// $HOME, else the home directory of the password database.
std::optional<std::filesystem::path> home_dir();

// XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> data_local_dir();

// XDG_STATE_HOME, else ~/.local/state.
std::optional<std::filesystem::path> state_dir();

// TMPDIR when it is absolute, else /tmp.
std::filesystem::path temp_dir();

}  // namespace xdg_paths
