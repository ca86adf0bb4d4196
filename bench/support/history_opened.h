#pragma once
// The application reads its history file behind its first frames; a benchmark of what a frame
// costs with that history waits until it is in.

#include <chrono>
#include <thread>

#include "app/reko_app.h"

namespace bench {

// Frames until the history has been read, for at most 30 s.
inline bool frames_until_history_opened(reko::RekoApp& app, mavo::doc::Document& doc) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app.history().opening()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        app.sync(doc, mavo_ui::widget::SyncCtx{mavo_ui::widget::Clock::now()});
        (void)app.take_structure_dirty();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace bench
