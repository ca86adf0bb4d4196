/*
 * Builds one notice from the storage health: one sentence for each problem set, always in the same
 * order (set-aside file, memory only, waiting for a lock, save error), joined by spaces.
 */
#include "library/storage_notice.h"

#include <fmt/format.h>

namespace reko {

std::optional<std::string> library_storage_notice(const mavo_ui::persist::Health& health) {
    if (health.ok()) return std::nullopt;
    std::string notice;
    // Adds a space only between sentences, so the notice neither starts nor ends with one.
    const auto add = [&notice](std::string sentence) {
        if (!notice.empty()) notice += ' ';
        notice += sentence;
    };
    if (health.set_aside)
        add(fmt::format("Your library file couldn't be read; it was kept as {} and the library started without it.",
                        health.set_aside->string()));
    if (health.memory_only)
        add(
            fmt::format("Your library couldn't be opened ({}). Likes, queue, subscriptions and settings changed now "
                        "will be lost when Reko closes.",
                        *health.memory_only));
    if (health.waiting_for_lock)
        add(fmt::format("Your library is waiting to be saved: {}. Changes are saved once that program lets go.",
                        *health.waiting_for_lock));
    if (health.save_error)
        add(
            fmt::format("Your library could not be saved ({}). Changes made now will be lost when Reko closes unless "
                        "local storage is fixed.",
                        *health.save_error));
    return notice;
}

}  // namespace reko
