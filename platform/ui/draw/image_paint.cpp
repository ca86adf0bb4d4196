/*
 * Paints an image scaled to cover a rectangle, centred, with the overflow cut off by a rounded
 * clip around that one image.
 */
#include "platform/ui/draw/image_paint.h"

#include <algorithm>

#include "platform/ui/draw/scene.h"

namespace mavo_ui {

void paint_image_cover(Scene& scene, const Affine& transform, const Image& image, const Rect& rect, double radius) {
    const Rect r = rect.normalized();
    if (r.is_empty()) return;
    const double iw = std::max(1u, image.width());
    const double ih = std::max(1u, image.height());
    // The larger ratio makes both sides cover the rectangle: 200×100 into 100×100 gives s =
    // max(0.5, 1) = 1 and dx = x0 − 50.
    const double s = std::max(r.width() / iw, r.height() / ih);
    const double dx = r.x0 + (r.width() - iw * s) / 2;
    const double dy = r.y0 + (r.height() - ih * s) / 2;
    scene.push_clip(transform, RoundedRect{r, radius});
    scene.draw_image(transform * Affine::translate(dx, dy) * Affine::scale(s), image);
    scene.pop_clip();
}

}  // namespace mavo_ui
