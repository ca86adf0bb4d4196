#include "platform/ui/launch/document_saver.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/base/log.h"

namespace mavo_ui::launch {

namespace {

constexpr std::string_view k_log_target = "mavo_ui::launch";
// Once the window has closed, the last save waits at most this long for another program's lock,
// trying again this often.
constexpr std::chrono::seconds k_locked_save_patience_at_exit{3};
constexpr std::chrono::milliseconds k_locked_save_retry_at_exit{100};

}  // namespace

DocumentSaver::DocumentSaver(persist::PersistedDocument& doc, bool enabled, Clock now)
    : doc_(doc), enabled_(enabled), now_(std::move(now)) {}

bool DocumentSaver::after_frame() {
    if (!enabled_) return false;
    if (retry_at_ && now_() < *retry_at_) return false;
    retry_at_.reset();
    const persist::Health before = doc_.health();
    if (auto saved = doc_.save_behind(); !saved) {
        if (!doc_.waiting_for_lock())
            mavo::log::warn(k_log_target, "shared document could not be saved",
                            {mavo::log::field("error", saved.error())});
        note_failure(doc_.waiting_for_lock());
    } else if (!failing()) {
        next_pause_.reset();
    }
    const bool arrived = doc_.take_arrived();
    return arrived || !(doc_.health() == before);
}

// A save under way after a failure has not succeeded yet: the next failure pauses longer.
bool DocumentSaver::failing() const { return doc_.waiting_for_lock() || doc_.health().save_error.has_value(); }

void DocumentSaver::note_failure(bool locked) {
    const std::chrono::milliseconds pause =
        next_pause_.value_or(locked ? k_first_locked_save_retry : k_first_save_retry);
    next_pause_ = std::min(pause * 2, k_longest_save_retry);
    retry_at_ = now_() + pause;
}

void DocumentSaver::at_exit() {
    if (!enabled_) return;
    // What the user changed while the file was still being read goes in with the file.
    doc_.finish_loading();
    const auto give_up = std::chrono::steady_clock::now() + k_locked_save_patience_at_exit;
    auto saved = doc_.save_if_changed();
    while (!saved && doc_.waiting_for_lock() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(k_locked_save_retry_at_exit);
        saved = doc_.save_if_changed();
    }
    if (saved) return;
    if (doc_.waiting_for_lock())
        mavo::log::warn(k_log_target, "shared document could not be saved: its folder stayed locked");
    else
        mavo::log::warn(k_log_target, "shared document could not be saved", {mavo::log::field("error", saved.error())});
}

std::optional<std::chrono::milliseconds> DocumentSaver::retry_in() const {
    if (!retry_at_) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*retry_at_ - now_());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace mavo_ui::launch
