/*
 * Wraps a decoded GStreamer picture in a Frame without copying it. frame_from_sample checks that
 * the caps give Frame's format and a positive size. It then maps the buffer into a shared
 * MappedPicture and checks the first plane's stride and extent against the mapping. Finally it
 * hands out a shared_ptr that points at the plane but owns the mapping, so the buffer is unmapped
 * when the last copy goes.
 */
#include "platform/media/gst_frame.h"

#include <memory>

#include <gst/video/video.h>

namespace media::engine::detail {
namespace {

// Owns one mapping of a buffer; the mapping holds a reference to the buffer.
struct MappedPicture {
    GstVideoFrame video_frame{};
    bool mapped = false;
    MappedPicture() = default;
    MappedPicture(const MappedPicture&) = delete;
    MappedPicture& operator=(const MappedPicture&) = delete;
    ~MappedPicture() {
        if (mapped) gst_video_frame_unmap(&video_frame);
    }
};

// Turns the PTS into stream time through the sample's segment when that is in time format. An
// invalid PTS gives 0, and a PTS that cannot be converted is used as it is. Nanoseconds are
// truncated, so 1,999,999 ns gives 1 ms.
uint64_t stream_time_ms(GstSample* sample, GstBuffer* buffer) {
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) return 0;
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (segment && segment->format == GST_FORMAT_TIME) {
        guint64 stream_time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
        if (GST_CLOCK_TIME_IS_VALID(stream_time)) pts = stream_time;
    }
    return pts / GST_MSECOND;
}

}  // namespace

const char* frame_gst_format() { return k_frame_is_bgrx ? "BGRx" : "xRGB"; }

std::optional<Frame> frame_from_sample(GstSample* sample) {
    if (!sample) return std::nullopt;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!buffer || !caps) return std::nullopt;

    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return std::nullopt;
    GstVideoFormat expected = k_frame_is_bgrx ? GST_VIDEO_FORMAT_BGRx : GST_VIDEO_FORMAT_xRGB;
    if (GST_VIDEO_INFO_FORMAT(&info) != expected) return std::nullopt;
    if (GST_VIDEO_INFO_WIDTH(&info) <= 0 || GST_VIDEO_INFO_HEIGHT(&info) <= 0) return std::nullopt;

    auto picture = std::make_shared<MappedPicture>();
    picture->mapped = gst_video_frame_map(&picture->video_frame, &info, buffer, GST_MAP_READ);
    // Every later return of nothing drops `picture`, whose destructor unmaps the buffer.
    if (!picture->mapped) return std::nullopt;
    GstVideoFrame& vf = picture->video_frame;

    Frame frame;
    frame.width = uint32_t(GST_VIDEO_FRAME_WIDTH(&vf));
    frame.height = uint32_t(GST_VIDEO_FRAME_HEIGHT(&vf));
    int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&vf, 0);
    const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&vf, 0));
    // Refuses a stride that is negative or shorter than a row of 4-byte pixels: width 1920 needs
    // at least 7680. Comparing in 64 bits keeps the product from overflowing.
    if (stride < 0 || uint64_t(stride) < uint64_t(frame.width) * k_frame_bytes_per_pixel) return std::nullopt;
    frame.stride = uint32_t(stride);

    // A video meta can place the plane anywhere in the memory; it must lie wholly inside it.
    const GstMapInfo& map = vf.map[0];
    if (data < map.data) return std::nullopt;
    uint64_t offset = uint64_t(data - map.data);
    // Testing offset > size first keeps size - offset from wrapping. The plane then needs stride ×
    // height bytes, for example 7680 × 1080 = 8,294,400.
    if (offset > map.size || map.size - offset < uint64_t(frame.stride) * frame.height) return std::nullopt;

    frame.pts_ms = stream_time_ms(sample, buffer);
    frame.pixels = std::shared_ptr<const uint8_t>(std::move(picture), data);
    return frame;
}

}  // namespace media::engine::detail
