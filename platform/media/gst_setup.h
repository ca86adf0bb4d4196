#pragma once
// GStreamer starts once per process, on a thread of its own. Reading its plugin registry takes a
// few tenths of a second, building it again (a new user's first video, the first one after any
// plugin update) several seconds, and loading the plugins a stream needs adds more: a window's
// frame must never wait for any of it. Engines begin the start, carry on, and are told when it
// has ended.

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "platform/base/result.h"
#include "platform/media/news_hook.h"

namespace media::engine {

// Begins the start behind the caller unless it has begun; returns at once.
void begin_gstreamer();

// How the start ended; none while it runs and before it has begun.
std::optional<mavo::Status> gstreamer_outcome();

// `news` is told once the start has ended, from the start's thread, unless it has gone by then;
// at once, from this thread, when the start has already ended.
void tell_when_started(std::weak_ptr<const detail::NewsHook> news);

// Begins the start unless it has begun, and waits for its end: for programs without a window.
mavo::Status ensure_gstreamer();

// The thread the start runs or ran on, once it has begun.
std::optional<std::thread::id> gstreamer_start_thread();

// How often this thread has called ensure_gstreamer before the start's end could be seen: each
// such call waits (or, while a hold hides the end, would have waited).
uint64_t gstreamer_waits_on_this_thread();

// For tests: while held, the start looks unfinished, whether or not it has ended:
// gstreamer_outcome answers none and tell_when_started keeps its hooks until the hold ends.
// ensure_gstreamer still returns once the start has really ended.
void hold_gstreamer_start(bool held);

}  // namespace media::engine
