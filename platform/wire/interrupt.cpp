#include "platform/wire/interrupt.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mavo_wire {

mavo::Result<std::shared_ptr<Interrupt>> Interrupt::create() {
    mavo::sys::UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd.valid()) return mavo::err(mavo::sys::error_text(errno));
    return std::shared_ptr<Interrupt>(new Interrupt(std::move(fd)));
}

void Interrupt::raise() {
    if (raised_.exchange(true, std::memory_order_acq_rel)) return;
    const uint64_t one = 1;
    // The counter only ever goes from 0 to 1, so this write cannot block or overflow.
    (void)!::write(fd_.get(), &one, sizeof one);
}

}  // namespace mavo_wire
