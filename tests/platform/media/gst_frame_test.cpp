/*
 * Builds GStreamer video samples of a chosen pixel format, size, buffer length and timing, then
 * checks which of them frame_from_sample turns into a frame and what that frame reports.
 * make_sample sets the buffer's PTS and a time segment whose start moves running time, so the
 * expected pts_ms is the position within the stream. An accepted frame must point straight at the
 * buffer's mapped memory, and the second test checks that the frame still reads that memory after
 * the sample has been released.
 */
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include "platform/media/gst_frame.h"
#include "platform/media/gst_setup.h"

namespace {

using media::engine::detail::frame_from_sample;

// One row of the table: the picture to build, whether frame_from_sample should accept it, and the
// timestamp it should then report.
struct SampleCase {
    const char* name;
    GstVideoFormat format;
    int width;
    int height;
    int missing_bytes;         // taken off the end of the buffer
    uint64_t segment_start_s;  // the stream's time 0 sits here in running time
    uint64_t pts_s;
    bool accepted;
    // Checked only for accepted rows; e.g. PTS 3 s with segment start 2 s gives 1000 ms of stream
    // time.
    uint64_t pts_ms;
};

GstSample* make_sample(const SampleCase& c) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, c.format, guint(c.width), guint(c.height));
    GstCaps* caps = gst_video_info_to_caps(&info);
    // Sized from the caps' own picture size less missing_bytes, so a positive value gives a buffer
    // too short for what its caps describe.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info) - size_t(c.missing_bytes), nullptr);
    GST_BUFFER_PTS(buffer) = c.pts_s * GST_SECOND;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = c.segment_start_s * GST_SECOND;
    segment.time = 0;
    GstSample* sample = gst_sample_new(buffer, caps, &segment, nullptr);
    // gst_sample_new takes its own references to buffer and caps, so the local ones are dropped
    // here; the caller owns the returned sample.
    gst_buffer_unref(buffer);
    gst_caps_unref(caps);
    return sample;
}

TEST(FrameFromSample, WrapsOnlyWholePicturesInTheDrawableFormat) {
    ASSERT_TRUE(media::engine::ensure_gstreamer());
    // Only the byte order the frame code reports as drawable is expected to pass; the RGBx and
    // I420 rows check that other layouts are turned away.
    auto native = media::engine::k_frame_is_bgrx ? GST_VIDEO_FORMAT_BGRx : GST_VIDEO_FORMAT_xRGB;
    const SampleCase cases[] = {
        {"whole picture", native, 6, 4, 0, 0, 3, true, 3000},
        {"stream time from the segment", native, 6, 4, 0, 2, 3, true, 1000},
        {"odd width", native, 7, 3, 0, 0, 0, true, 0},
        {"buffer shorter than its caps", native, 6, 4, 1, 0, 0, false, 0},
        {"another pixel format", GST_VIDEO_FORMAT_RGBx, 6, 4, 0, 0, 0, false, 0},
        {"planar format", GST_VIDEO_FORMAT_I420, 6, 4, 0, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        GstSample* sample = make_sample(c);
        auto frame = frame_from_sample(sample);
        EXPECT_EQ(frame.has_value(), c.accepted) << c.name;
        if (frame) {
            EXPECT_EQ(frame->width, uint32_t(c.width)) << c.name;
            EXPECT_EQ(frame->height, uint32_t(c.height)) << c.name;
            // Rows may be padded, so only the lower bound of four bytes per pixel is checked.
            EXPECT_GE(frame->stride, uint32_t(c.width) * 4) << c.name;
            EXPECT_EQ(frame->pts_ms, c.pts_ms) << c.name;
            // The frame looks at the buffer's own memory: no copy was made.
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
            EXPECT_EQ(frame->pixels.get(), map.data) << c.name;
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
}

TEST(FrameFromSample, KeepsTheBufferAliveAfterTheSampleIsGone) {
    ASSERT_TRUE(media::engine::ensure_gstreamer());
    auto native = media::engine::k_frame_is_bgrx ? GST_VIDEO_FORMAT_BGRx : GST_VIDEO_FORMAT_xRGB;
    GstSample* sample = make_sample({"", native, 4, 2, 0, 0, 0, true, 0});
    // Marks the first 32 bytes (4 × 2 pixels at 4 bytes each) so they can be read back through the
    // frame later.
    gst_buffer_memset(gst_sample_get_buffer(sample), 0, 0x5a, 32);
    auto frame = frame_from_sample(sample);
    // The sample goes first: the frame must hold its own reference for the reads below to still
    // see the marker bytes.
    gst_sample_unref(sample);
    ASSERT_TRUE(frame);
    for (uint8_t byte : frame->bytes()) EXPECT_EQ(byte, 0x5a);
}

}  // namespace
