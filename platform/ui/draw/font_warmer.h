#pragma once
// Fonts made ready before a page needs them, off the window thread. A Pango font map serves one
// thread at a time, so the warmer loads the fonts into a text renderer of its own on a thread of
// its own, and hands over that renderer's context once it is done: the matched fonts, their
// shaping data and the glyphs drawn so far come with it.
//
// Loading a font costs more than a millisecond, nearly all of it in the font library on the thread
// that asks. The first page's fonts are loaded by a few warmers side by side while the window
// opens, and the first frame waits for each warmer when it first needs one of its fonts, instead
// of loading each font in turn; the other pages' fonts are loaded, and their common glyphs drawn,
// once the first frame is on screen.

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/draw/text_renderer.h"

namespace mavo_ui {

class FontWarmer {
public:
    // How far the fonts are made ready, and what waits for it.
    enum class Depth : uint8_t {
        // Matched and loaded, at the priority of the caller: a first frame waits for it.
        Load,
        // Their common glyphs drawn too, behind the window: nothing waits for it.
        LoadAndDraw,
    };

    // Starts at once; `text_scale` and `device_scale` as the renderer that takes the context
    // lays out and draws.
    FontWarmer(std::vector<FontStyle> fonts, float text_scale, double device_scale, Depth depth = Depth::LoadAndDraw);
    // Stops after the font being loaded and waits for the thread.
    ~FontWarmer();
    FontWarmer(const FontWarmer&) = delete;
    FontWarmer& operator=(const FontWarmer&) = delete;

    // The warmed context once the thread is done with it; null before, after it was taken, and
    // from a warmer stopped part way.
    PangoContextHandle take_context();
    // Waits for the thread to be done; take_context answers the context from then on.
    void wait() const;
    // What it was asked for.
    const std::vector<FontStyle>& fonts() const { return fonts_; }
    float text_scale() const { return text_scale_; }

private:
    void run(double device_scale, Depth depth);

    const std::vector<FontStyle> fonts_;
    const float text_scale_;
    std::atomic<bool> stop_{false};
    // Set once context_ is written; the thread touches nothing of it afterwards.
    std::atomic<bool> done_{false};
    PangoContextHandle context_;
    std::thread thread_;
};

}  // namespace mavo_ui
