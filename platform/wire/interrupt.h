#pragma once
// A stop signal that another thread raises to end every blocking wait watching it. Each wait polls
// the signal's descriptor beside its socket's, so a connect, read, write or name lookup stuck on a
// silent device returns as soon as the signal is raised instead of at its time-out.

#include <atomic>
#include <memory>

#include "platform/base/result.h"
#include "platform/sys/fd.h"

namespace mavo_wire {

class Interrupt {
public:
    // Fails only when the process is out of descriptors.
    static mavo::Result<std::shared_ptr<Interrupt>> create();

    // Any thread, any number of times; the signal stays raised.
    void raise();
    bool raised() const { return raised_.load(std::memory_order_acquire); }
    // Readable from the moment the signal is raised; poll it, never read it.
    int fd() const { return fd_.get(); }

private:
    explicit Interrupt(mavo::sys::UniqueFd fd) : fd_(std::move(fd)) {}

    mavo::sys::UniqueFd fd_;
    std::atomic<bool> raised_{false};
};

}  // namespace mavo_wire
