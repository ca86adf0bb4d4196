#pragma once
// The display list a frame is drawn into. Widgets record shapes, images and text runs with the
// transform they are drawn under; nothing touches Cairo until the rasteriser plays the list, so
// recording stays cheap and a scene can be inspected by tests.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"
#include "platform/ui/draw/image.h"
#include "platform/ui/draw/path.h"

namespace mavo_ui {

class TextLayout;

struct RoundedRect {
    Rect rect;
    double radius = 0;
};

struct Circle {
    Point center;
    double radius = 0;
};

// A two-stop linear gradient between two points of the shape's own space.
struct LinearGradient {
    Point start;
    Point end;
    Color start_color;
    Color end_color;
};

using Brush = std::variant<Color, LinearGradient>;

inline LinearGradient gradient_with_stops(Point start, Point end, Color at_start, Color at_end) {
    return {start, end, at_start, at_end};
}

enum class LineJoin : uint8_t { Miter, Round, Bevel };
enum class LineCap : uint8_t { Butt, Round, Square };

struct Stroke {
    double width = 1;
    LineJoin join = LineJoin::Round;
    LineCap cap = LineCap::Round;
    double miter_limit = 4;
};

enum class ImageQuality : uint8_t { Fast, Good };

class Scene {
public:
    enum class Kind : uint8_t { Fill, Stroke, PushClip, PopClip, Image, Text };
    enum class ShapeKind : uint8_t { None, RoundedRect, Circle, Path };

    // One recorded operation. `bounds` is the box the operation can touch, in the scene's own
    // space (after the item's transform), with stroke widths included; the rasteriser culls by it.
    struct Item {
        Kind kind = Kind::Fill;
        ShapeKind shape = ShapeKind::None;
        bool gradient = false;
        LineJoin join = LineJoin::Round;
        LineCap cap = LineCap::Round;
        ImageQuality quality = ImageQuality::Good;
        Affine transform;
        Rect rect;          // RoundedRect: the rectangle; Circle: its bounding square
        double radius = 0;  // corner radius or circle radius
        uint32_t path_begin = 0;
        uint32_t path_count = 0;
        Color color;      // solid fill, stroke colour, text colour, gradient start
        Color end_color;  // gradient end
        Point gradient_start;
        Point gradient_end;
        double line_width = 0;
        double miter_limit = 4;
        float alpha = 1;     // clip layers: opacity of the layer's content
        uint32_t index = 0;  // Image / Text: slot in images() / texts(); PushClip: position of its PopClip
        Rect bounds;
    };

    void fill(const Affine& transform, const RoundedRect& shape, const Brush& brush);
    void fill(const Affine& transform, const Circle& shape, const Brush& brush);
    void fill(const Affine& transform, const Path& shape, const Brush& brush);
    void fill_rect(const Affine& transform, const Rect& rect, const Brush& brush) {
        fill(transform, RoundedRect{rect, 0}, brush);
    }

    void stroke(const Affine& transform, const RoundedRect& shape, const Stroke& style, const Brush& brush);
    void stroke(const Affine& transform, const Circle& shape, const Stroke& style, const Brush& brush);
    void stroke(const Affine& transform, const Path& shape, const Stroke& style, const Brush& brush);

    // Everything recorded until the matching pop_clip is clipped to the shape and, below an alpha
    // of 1, composited at that opacity. Layers nest.
    void push_clip(const Affine& transform, const Rect& rect, float alpha = 1.0f);
    void push_clip(const Affine& transform, const RoundedRect& shape, float alpha = 1.0f);
    void push_clip(const Affine& transform, const Circle& shape, float alpha = 1.0f);
    // Closes the innermost layer; without an open layer it does nothing.
    void pop_clip();

    // The image's pixel grid, (0, 0) to (width, height), mapped through the transform.
    void draw_image(const Affine& transform, const Image& image, ImageQuality quality = ImageQuality::Good);

    // A laid-out text run with its top-left corner at the transform's origin.
    void draw_text(const Affine& transform, std::shared_ptr<const TextLayout> layout, Color color);

    void clear();

    const std::vector<Item>& items() const { return items_; }
    const std::vector<PathElement>& path_data() const { return path_data_; }
    const std::vector<Image>& images() const { return images_; }
    const std::vector<std::shared_ptr<const TextLayout>>& texts() const { return texts_; }
    // Layers pushed and not yet popped.
    size_t open_clips() const { return open_clips_.size(); }

private:
    Item& record_shape(Kind kind, const Affine& transform, ShapeKind shape, const Rect& local_bounds);
    Item& record_rounded_rect(Kind kind, const Affine& transform, const RoundedRect& shape);
    Item& record_circle(Kind kind, const Affine& transform, const Circle& shape);
    Item& record_path(Kind kind, const Affine& transform, const Path& shape);
    static void set_brush(Item& item, const Brush& brush);
    static void set_stroke(Item& item, const Stroke& style);
    void record_clip(Item& item, float alpha);

    std::vector<Item> items_;
    std::vector<PathElement> path_data_;
    std::vector<Image> images_;
    std::vector<std::shared_ptr<const TextLayout>> texts_;
    std::vector<uint32_t> open_clips_;
};

}  // namespace mavo_ui
