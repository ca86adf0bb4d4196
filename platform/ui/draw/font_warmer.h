#pragma once
// Fonts made ready before a page needs them, off the window thread. A Pango font map serves one
// thread at a time, so the warmer loads the fonts into a text renderer of its own on a thread of
// its own, and hands over that renderer's context once it is done: the matched fonts, their
// shaping data and the glyphs drawn so far come with it.

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/draw/text_renderer.h"

namespace mavo_ui {

class FontWarmer {
public:
    // Starts at once; `text_scale` and `device_scale` as the renderer that takes the context
    // lays out and draws.
    FontWarmer(std::vector<FontStyle> fonts, float text_scale, double device_scale);
    // Stops after the font being loaded and waits for the thread.
    ~FontWarmer();
    FontWarmer(const FontWarmer&) = delete;
    FontWarmer& operator=(const FontWarmer&) = delete;

    // The warmed context once the thread is done with it; null before, and after it was taken.
    PangoContextHandle take_context();

private:
    void run(const std::vector<FontStyle>& fonts, float text_scale, double device_scale);

    std::atomic<bool> stop_{false};
    // Set once context_ is written; the thread touches nothing of it afterwards.
    std::atomic<bool> done_{false};
    PangoContextHandle context_;
    std::thread thread_;
};

}  // namespace mavo_ui
