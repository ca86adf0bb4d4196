/*
 * Records drawing commands in order as flat Item entries, each with its transform and its bounds
 * mapped through that transform for the rasterizer to cull with. Path elements are copied into one
 * shared path_data_ array, and images and text layouts go into side vectors that items reference
 * by position. push_clip and pop_clip pair up through the open_clips_ stack, and clear() empties
 * everything together so the stored offsets stay consistent.
 */
#include "platform/ui/draw/scene.h"

#include "platform/ui/draw/text_renderer.h"

namespace mavo_ui {

// Bounds are the local shape box mapped through the transform, so culling works in the scene's
// coordinates.
Scene::Item& Scene::record_shape(Kind kind, const Affine& transform, ShapeKind shape, const Rect& local_bounds) {
    Item& item = items_.emplace_back();
    item.kind = kind;
    item.shape = shape;
    item.transform = transform;
    item.bounds = transform.map_bounds(local_bounds);
    return item;
}

Scene::Item& Scene::record_rounded_rect(Kind kind, const Affine& transform, const RoundedRect& shape) {
    // Normalising accepts a rectangle with swapped corners; a negative radius is stored as 0.
    const Rect r = shape.rect.normalized();
    Item& item = record_shape(kind, transform, ShapeKind::RoundedRect, r);
    item.rect = r;
    item.radius = std::max(0.0, shape.radius);
    return item;
}

Scene::Item& Scene::record_circle(Kind kind, const Affine& transform, const Circle& shape) {
    const double r = std::max(0.0, shape.radius);
    // A circle is recorded as its bounding square: centre (10, 10) with radius 4 gives (6, 6)–(14,
    // 14).
    const Rect square{shape.center.x - r, shape.center.y - r, shape.center.x + r, shape.center.y + r};
    Item& item = record_shape(kind, transform, ShapeKind::Circle, square);
    item.rect = square;
    item.radius = r;
    return item;
}

Scene::Item& Scene::record_path(Kind kind, const Affine& transform, const Path& shape) {
    Item& item = record_shape(kind, transform, ShapeKind::Path, shape.bounds());
    // The item refers to its elements by offset and count into path_data_, which only grows until
    // clear(), so earlier offsets stay valid.
    item.path_begin = uint32_t(path_data_.size());
    item.path_count = uint32_t(shape.elements().size());
    path_data_.insert(path_data_.end(), shape.elements().begin(), shape.elements().end());
    return item;
}

void Scene::set_brush(Item& item, const Brush& brush) {
    if (const Color* c = std::get_if<Color>(&brush)) {
        item.color = *c;
        return;
    }
    // Any brush that is not a Color is read as a LinearGradient. Its start colour goes into the
    // same color field a plain fill uses.
    const auto& g = std::get<LinearGradient>(brush);
    item.gradient = true;
    item.color = g.start_color;
    item.end_color = g.end_color;
    item.gradient_start = g.start;
    item.gradient_end = g.end;
}

void Scene::set_stroke(Item& item, const Stroke& style) {
    item.line_width = std::max(0.0, style.width);
    item.join = style.join;
    item.cap = style.cap;
    item.miter_limit = style.miter_limit;
    // Half the line lies outside the outline; miter joins can reach further, square caps too.
    double reach = item.line_width / 2 * item.transform.max_scale();
    if (style.join == LineJoin::Miter)
        reach *= std::max(1.0, style.miter_limit);
    else if (style.cap == LineCap::Square)
        reach *= 1.5;
    item.bounds = item.bounds.inset(-reach);
}

void Scene::fill(const Affine& transform, const RoundedRect& shape, const Brush& brush) {
    set_brush(record_rounded_rect(Kind::Fill, transform, shape), brush);
}

void Scene::fill(const Affine& transform, const Circle& shape, const Brush& brush) {
    set_brush(record_circle(Kind::Fill, transform, shape), brush);
}

void Scene::fill(const Affine& transform, const Path& shape, const Brush& brush) {
    // An empty path records nothing, so no path item has zero elements.
    if (shape.empty()) return;
    set_brush(record_path(Kind::Fill, transform, shape), brush);
}

void Scene::stroke(const Affine& transform, const RoundedRect& shape, const Stroke& style, const Brush& brush) {
    Item& item = record_rounded_rect(Kind::Stroke, transform, shape);
    set_brush(item, brush);
    // Must come after the item is recorded, because it widens the bounds already mapped from the
    // shape.
    set_stroke(item, style);
}

void Scene::stroke(const Affine& transform, const Circle& shape, const Stroke& style, const Brush& brush) {
    Item& item = record_circle(Kind::Stroke, transform, shape);
    set_brush(item, brush);
    set_stroke(item, style);
}

void Scene::stroke(const Affine& transform, const Path& shape, const Stroke& style, const Brush& brush) {
    if (shape.empty()) return;
    Item& item = record_path(Kind::Stroke, transform, shape);
    set_brush(item, brush);
    set_stroke(item, style);
}

void Scene::record_clip(Item& item, float alpha) {
    // Alpha is kept within 0..1. items_.size() − 1 is the push item just recorded, so this must
    // directly follow the record call.
    item.alpha = std::clamp(alpha, 0.0f, 1.0f);
    open_clips_.push_back(uint32_t(items_.size() - 1));
}

void Scene::push_clip(const Affine& transform, const Rect& rect, float alpha) {
    record_clip(record_rounded_rect(Kind::PushClip, transform, RoundedRect{rect, 0}), alpha);
}

void Scene::push_clip(const Affine& transform, const RoundedRect& shape, float alpha) {
    record_clip(record_rounded_rect(Kind::PushClip, transform, shape), alpha);
}

void Scene::push_clip(const Affine& transform, const Circle& shape, float alpha) {
    record_clip(record_circle(Kind::PushClip, transform, shape), alpha);
}

void Scene::pop_clip() {
    // A pop with no open push records nothing, keeping pushes and pops paired.
    if (open_clips_.empty()) return;
    const uint32_t push = open_clips_.back();
    open_clips_.pop_back();
    Item& item = items_.emplace_back();
    item.kind = Kind::PopClip;
    item.bounds = items_[push].bounds;
    // The pop takes the push's bounds, and the push's index points at its pop, so the rasterizer
    // can skip a culled clip's whole contents.
    items_[push].index = uint32_t(items_.size() - 1);
}

void Scene::draw_image(const Affine& transform, const Image& image, ImageQuality quality) {
    Item& item = items_.emplace_back();
    item.kind = Kind::Image;
    item.transform = transform;
    item.quality = quality;
    item.rect = Rect{0, 0, double(image.width()), double(image.height())};
    item.bounds = transform.map_bounds(item.rect);
    // The item refers to the image by its position in images_.
    item.index = uint32_t(images_.size());
    images_.push_back(image);
}

void Scene::draw_text(const Affine& transform, std::shared_ptr<const TextLayout> layout, Color color) {
    // A null layout records nothing.
    if (!layout) return;
    Item& item = items_.emplace_back();
    item.kind = Kind::Text;
    item.transform = transform;
    item.color = color;
    item.rect = layout->paint_bounds();
    item.bounds = transform.map_bounds(item.rect);
    item.index = uint32_t(texts_.size());
    texts_.push_back(std::move(layout));
}

void Scene::clear() {
    items_.clear();
    path_data_.clear();
    images_.clear();
    texts_.clear();
    // open_clips_ is cleared too, so a push left open cannot pair with a pop in the next
    // recording.
    open_clips_.clear();
}

}  // namespace mavo_ui
