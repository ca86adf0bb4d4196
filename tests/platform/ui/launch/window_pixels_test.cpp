#include <gtest/gtest.h>

#include "platform/ui/launch/window_pixels.h"

namespace {

using mavo_ui::launch::picture_side;

// The first picture is the window's own size: a larger one would put its rows further apart, and
// the first frame would fault in pages between them that nothing shows. Growth then leaves room.
TEST(WindowPixels, TheFirstPictureFitsTheWindowAndLaterOnesGrowWithRoomToSpare) {
    struct Case {
        const char* name;
        int needed, have, screen;
        int side;
    };
    const Case cases[] = {
        {"first picture, smaller than the screen", 1280, 0, 1920, 1280},
        {"first picture, larger than the screen", 2400, 0, 1920, 2400},
        {"the window fits what there is", 1000, 1280, 1920, 1280},
        {"the window keeps its side", 1280, 1280, 1920, 1280},
        {"growing: half as much again", 1000, 800, 1920, 1500},
        {"growing: no further than the screen", 1300, 1280, 1920, 1920},
        {"growing past the screen: the window's side", 2000, 1280, 1920, 2000},
    };
    for (const Case& c : cases) EXPECT_EQ(picture_side(c.needed, c.have, c.screen), c.side) << c.name;
}

}  // namespace
