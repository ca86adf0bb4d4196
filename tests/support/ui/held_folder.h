#pragma once
// A disk that takes its time, for the saves of a persisted document: while the folder is held, a
// save waits before it takes the folder's lock, until the test lets the folder go.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/result.h"
#include "platform/sys/fd.h"

namespace mavo_ui::testing {

class HeldFolder : public std::enable_shared_from_this<HeldFolder> {
public:
    using LockFolder = std::function<mavo::Result<std::optional<mavo::sys::UniqueFd>>(const std::filesystem::path&)>;

    static std::shared_ptr<HeldFolder> make(bool held) { return std::shared_ptr<HeldFolder>(new HeldFolder(held)); }

    // For persist::Options::lock_folder.
    LockFolder lock_folder() {
        return [folder = shared_from_this()](
                   const std::filesystem::path& at) -> mavo::Result<std::optional<mavo::sys::UniqueFd>> {
            {
                std::unique_lock hold(folder->mutex_);
                folder->cv_.wait(hold, [&] { return !folder->held_; });
            }
            return mavo::sys::try_lock_directory(at, true);
        };
    }

    void hold() { set_held(true); }
    void let_go() { set_held(false); }

private:
    explicit HeldFolder(bool held) : held_(held) {}

    void set_held(bool held) {
        {
            std::lock_guard hold(mutex_);
            held_ = held;
        }
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool held_;
};

}  // namespace mavo_ui::testing
