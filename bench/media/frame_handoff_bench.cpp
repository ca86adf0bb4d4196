// The per-picture path from a decoded sample to an image the scene can draw: what the decoding
// thread does in the video sink and what the UI thread does when it takes the newest picture.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "platform/media/frame_slot.h"
#include "platform/media/gst_frame.h"
#include "platform/media/gst_setup.h"
#include "platform/media/synth_engine.h"

namespace {

using media::engine::Frame;
using media::engine::detail::frame_from_sample;
using media::engine::detail::FrameSlot;

// A decoded picture as the video sink receives it.
GstSample* make_sample(int width, int height) {
    (void)media::engine::ensure_gstreamer();
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, guint(width), guint(height));
    GstCaps* caps = gst_video_info_to_caps(&info);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    gst_buffer_memset(buffer, 0, 0x40, GST_VIDEO_INFO_SIZE(&info));
    GST_BUFFER_PTS(buffer) = 5 * GST_SECOND;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    GstSample* sample = gst_sample_new(buffer, caps, &segment, nullptr);
    gst_buffer_unref(buffer);
    gst_caps_unref(caps);
    return sample;
}

cairo_surface_t* image_of(const Frame& frame) {
    // Cairo only reads from a source surface; the const is Cairo's interface, not a write.
    return cairo_image_surface_create_for_data(const_cast<uint8_t*>(frame.pixels.get()), CAIRO_FORMAT_RGB24,
                                               int(frame.width), int(frame.height), int(frame.stride));
}

void sizes(benchmark::internal::Benchmark* b) { b->Args({640, 360})->Args({1280, 720})->Args({1920, 1080}); }

// Sink thread: wrap the sample without copying and leave it in the slot.
void BM_SampleIntoSlot(benchmark::State& state) {
    GstSample* sample = make_sample(int(state.range(0)), int(state.range(1)));
    FrameSlot slot;
    for (auto _ : state) {
        auto frame = frame_from_sample(sample);
        slot.put(std::move(*frame));
    }
    slot.clear();
    gst_sample_unref(sample);
}
BENCHMARK(BM_SampleIntoSlot)->Apply(sizes);

// UI thread: take the newest picture and make it a Cairo image.
void BM_SlotToImage(benchmark::State& state) {
    GstSample* sample = make_sample(int(state.range(0)), int(state.range(1)));
    FrameSlot slot;
    slot.put(*frame_from_sample(sample));
    for (auto _ : state) {
        auto frame = slot.get();
        cairo_surface_t* image = image_of(*frame);
        benchmark::DoNotOptimize(image);
        cairo_surface_destroy(image);
    }
    slot.clear();
    gst_sample_unref(sample);
}
BENCHMARK(BM_SlotToImage)->Apply(sizes);

// The whole hand-off plus drawing the picture at the size it is shown, which the sink made it.
void BM_SampleToDrawnPicture(benchmark::State& state) {
    int width = int(state.range(0));
    int height = int(state.range(1));
    GstSample* sample = make_sample(width, height);
    FrameSlot slot;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    for (auto _ : state) {
        slot.put(*frame_from_sample(sample));
        auto frame = slot.get();
        cairo_surface_t* image = image_of(*frame);
        cairo_t* cr = cairo_create(target);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(image);
    }
    cairo_surface_destroy(target);
    slot.clear();
    gst_sample_unref(sample);
}
BENCHMARK(BM_SampleToDrawnPicture)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// The synthesized engine draws its pictures on the UI thread.
void BM_SynthesizedPicture(benchmark::State& state) {
    uint32_t width = uint32_t(state.range(0));
    uint32_t height = uint32_t(state.range(1));
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    uint64_t position = 0;
    for (auto _ : state) {
        media::engine::detail::paint_synthesized_picture(pixels.data(), width, height, width * 4, position, 180'000);
        position += 33;
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_SynthesizedPicture)->Apply(sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
