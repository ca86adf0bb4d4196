#pragma once
// The initials avatar: a coloured disc with up to two letters, shown where a picture is missing.

#include <string_view>

#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"
#include "platform/ui/draw/theme.h"

namespace mavo_ui {

class Scene;
class TextRenderer;

class Avatar {
public:
    // A stable colour per initials text (the same letters always get the same disc), muted enough
    // that the initials stay readable in every theme.
    static Color color_for_initials(std::string_view initials, const theme::Theme& theme);

    // A disc centred in the bounds with the diameter of the shorter side; the initials sit in its
    // middle in white or black, whichever reads better on the colour. The letters follow the disc
    // size, not the text scale, so they always fit.
    static void draw_at(Scene& scene, const Affine& transform, const Rect& bounds, std::string_view initials,
                        Color color, const theme::Theme& theme, TextRenderer& text);
};

}  // namespace mavo_ui
