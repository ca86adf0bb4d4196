#include "platform/ui/draw/font_warmer.h"

#include <cmath>

#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/draw/scene.h"
#include "platform/sys/thread_priority.h"

namespace mavo_ui {

namespace {

// What most texts are made of: the printable ASCII characters, and the punctuation the pages put
// between values and at the end of a cut line.
constexpr std::string_view k_common_characters =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
    "\u2026\u2022\u2014\u2013\u00b7\u2019";
// Wrapped to this width the characters fit a small picture; cut short at the other, a line ends
// in an ellipsis.
constexpr double k_wrap_width = 320;
constexpr double k_short_width = 40;
// The warmer's renderer keeps the few layouts of the font at hand.
constexpr size_t k_layouts_kept = 8;

// Loads the font; to the depth asked for, also lays out its common characters as labels,
// paragraphs and cut titles do, and draws them.
void warm(TextRenderer& renderer, const FontStyle& font, double device_scale, FontWarmer::Depth depth) {
    if (depth == FontWarmer::Depth::Load) {
        // (Shaping the common characters too made the first frame, which waits for them, later.)
        renderer.load_fonts(std::span(&font, 1));
        return;
    }
    TextStyle style;
    style.size = font.size;
    style.weight = font.weight;
    (void)renderer.layout(k_common_characters, style);
    TextStyle cut = style;
    cut.max_lines = 1;
    (void)renderer.layout(k_common_characters, cut, k_short_width);

    const auto wrapped = renderer.layout(k_common_characters, style, k_wrap_width);
    const TextMetrics& size = wrapped->metrics();
    OffscreenFrame frame(int(std::ceil(k_wrap_width)), int(std::ceil(size.height)) + 1, device_scale);
    frame.draw([&](Scene& scene) { scene.draw_text(Affine::identity(), wrapped, Color::white()); });
}

}  // namespace

FontWarmer::FontWarmer(std::vector<FontStyle> fonts, float text_scale, double device_scale, Depth depth)
    : fonts_(std::move(fonts)),
      text_scale_(text_scale),
      thread_([this, device_scale, depth] { run(device_scale, depth); }) {}

FontWarmer::~FontWarmer() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

void FontWarmer::wait() const { done_.wait(false, std::memory_order_acquire); }

PangoContextHandle FontWarmer::take_context() {
    if (!done_.load(std::memory_order_acquire)) return nullptr;
    return std::move(context_);
}

void FontWarmer::run(double device_scale, Depth depth) {
    if (depth == Depth::LoadAndDraw) mavo::sys::work_behind_the_window();
    PangoContextHandle warmed;
    {
        TextRenderer renderer(k_layouts_kept);
        renderer.set_scale_factor(text_scale_);
        bool stopped = false;
        for (const FontStyle& font : fonts_) {
            stopped = stop_.load(std::memory_order_relaxed);
            if (stopped) break;
            warm(renderer, font, device_scale, depth);
        }
        // A warmer stopped part way hands over nothing.
        if (!stopped) warmed = renderer.release_context();
    }
    context_ = std::move(warmed);
    done_.store(true, std::memory_order_release);
    done_.notify_all();
}

}  // namespace mavo_ui
