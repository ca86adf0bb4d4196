#pragma once
// Image placement helpers over the scene.

#include "platform/ui/draw/geometry.h"
#include "platform/ui/draw/image.h"

namespace mavo_ui {

class Scene;

// Scales the image to cover the rectangle (keeping its aspect, centred, the overflow cut off) and
// rounds the corners with the radius.
void paint_image_cover(Scene& scene, const Affine& transform, const Image& image, const Rect& rect, double radius);

}  // namespace mavo_ui
