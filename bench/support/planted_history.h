#pragma once
// A long history file as a user has it: `count` watches of random video ids, the owner's long id in
// every mutation id, in the compacted form every long history takes (the oldest let go when they do
// not all fit), saved where the application opens it for its owner.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "history_store/history_snapshot.h"
#include "history_store/history_store.h"
#include "history_store/owner_history_action.h"
#include "history_store/owner_id.h"

namespace bench {

inline std::string planted_video_id(std::mt19937_64& rng) {
    static constexpr char k_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string id(11, ' ');
    for (char& c : id) c = k_chars[rng() % 64];
    return id;
}

// Into the data home of this process (XDG_DATA_HOME); false when nothing could be written.
inline bool plant_history(size_t count) {
    const std::string owner = reko::history_store::owner_id();
    const auto path = reko::history_file_path(owner);
    if (!path) return false;
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
    if (count == 0) return true;
    std::mt19937_64 rng(17);
    reko::HistoryState history;
    uint64_t at = 1'700'000'000'000;
    for (size_t i = 0; i < count; ++i) {
        const std::string id = planted_video_id(rng);
        at += 60'000;
        history.apply(reko::OwnerHistoryAction::SetEntry{id, at, true, fmt::format("{}:watch:{}:{}", owner, id, at)});
    }
    // A history longer than the file holds is planted as the program would keep it.
    std::vector<std::string> let_go;
    const auto bytes = reko::write_history_within(history, reko::k_history_size_limit, let_go);
    if (!bytes) return false;
    std::filesystem::create_directories(path->parent_path(), ignored);
    std::ofstream out(*path, std::ios::binary);
    out << *bytes;
    out.close();
    std::filesystem::permissions(*path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ignored);
    return bool(out);
}

}  // namespace bench
