#pragma once
// Turning a decoded GStreamer sample into a Frame without copying its pixels.

#include <optional>

#include <gst/gst.h>

#include "platform/media/frame.h"

namespace media::engine::detail {

// The raw video format name whose memory layout is Frame's.
const char* frame_gst_format();

// Maps the sample's buffer for reading and keeps it mapped and referenced for as long as any copy
// of the Frame lives. Nothing when the sample is not a picture in Frame's format or its buffer is
// smaller than its caps say. The sequence number is left at 0.
std::optional<Frame> frame_from_sample(GstSample* sample);

}  // namespace media::engine::detail
