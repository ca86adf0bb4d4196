#pragma once
// Keeps a window's shared document on disk: after every frame what changed goes to a save behind
// the window. A save that failed (a full disk, a folder another program holds) is tried again on
// its own, changed or not, after a pause that doubles with each failure in a row; only while such
// a pause runs does the loop keep a timer for it. At the end the last save is waited for.

#include <chrono>
#include <functional>
#include <optional>

#include "platform/ui/persist.h"

namespace mavo_ui::launch {

// The first pause after a failed save, and the longest. A folder another program holds is
// usually that program's save, let go within moments.
inline constexpr std::chrono::milliseconds k_first_save_retry{1000};
inline constexpr std::chrono::milliseconds k_first_locked_save_retry{100};
inline constexpr std::chrono::milliseconds k_longest_save_retry{60'000};

class DocumentSaver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    DocumentSaver(
        persist::PersistedDocument& doc, bool enabled, Clock now = [] { return std::chrono::steady_clock::now(); });

    // Between frames: takes in the save that ended and hands what changed to a save behind the
    // window, unless a failed save's pause still runs. True when the next frame is due at once:
    // what the window says of its saves changed, or another window's changes came in. Shown
    // before the user acts on the picture, a press does what the window shows.
    bool after_frame();
    // The window is gone: the last save is made and waited for, a little longer for a folder
    // another program holds.
    void at_exit();
    // How long the loop may sleep before a failed save is tried again; none while no save failed.
    std::optional<std::chrono::milliseconds> retry_in() const;

private:
    bool failing() const;
    void note_failure(bool locked);

    persist::PersistedDocument& doc_;
    bool enabled_;
    Clock now_;
    std::optional<std::chrono::steady_clock::time_point> retry_at_;
    // The pause after the next failure; none before a first failure in a row.
    std::optional<std::chrono::milliseconds> next_pause_;
};

}  // namespace mavo_ui::launch
