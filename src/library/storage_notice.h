#pragma once
// What the window tells its user when the shared library is not kept on disk as it should be.

#include <optional>
#include <string>

#include "platform/ui/persist.h"

namespace reko {

// None while the library is saved normally. Only a file that was actually moved aside is said to
// have been kept.
std::optional<std::string> library_storage_notice(const mavo_ui::persist::Health& health);

}  // namespace reko
