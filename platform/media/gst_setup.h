#pragma once
// GStreamer is initialised once per process, from whichever thread gets there first.

#include "platform/base/result.h"

namespace media::engine {

// Initialises GStreamer on the first call; every call gives the same answer.
mavo::Status ensure_gstreamer();

}  // namespace media::engine
