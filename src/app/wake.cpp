// How news reaches a sleeping window. The window's loop sleeps until an event arrives; each
// producer of news for the application posts one through the window's wake handle from its own
// thread once the news is in place: the fetch worker after each note and when it becomes free, the
// image store after each picture it keeps, the device-sync worker after each update, the history's
// writer when there is something to show. The player's engine takes the handle in the player's own sync. Nothing here
// waits or polls.

#include "app/reko_app.h"
#include "platform/ui/widget/wake.h"

namespace reko {

void RekoApp::connect_wake(const mavo_ui::wake::WakeHandle& wake) {
    if (wake_ == wake) return;
    wake_ = wake;
    device_sync_.on_update([wake] { wake.wake(); });
    wake_on_history();
    wake_on_images();
    wake_on_notes();
}

// What the history's writer learns (another window's history, what it let go, how saving goes) is
// shown when it says so; so is its catching up with what devices sent.
void RekoApp::wake_on_history() {
    if (wake_) history_.on_writer_news([wake = *wake_] { wake.wake(); });
}

void RekoApp::wake_on_images() {
    if (wake_ && images_) images_->on_loaded([wake = *wake_] { wake.wake(); });
}

// The worker may have sent notes before it was told whom to wake; the frame that takes them
// comes all the same. Its becoming free wakes the window too: records on screen wait for that.
void RekoApp::wake_on_notes() {
    if (!wake_ || !fetch_) return;
    fetch_->on_note([wake = *wake_] { wake.wake(); });
    fetch_->on_idle([wake = *wake_] { wake.wake(); });
    if (fetch_->has_notes()) wake_->wake();
}

}  // namespace reko
