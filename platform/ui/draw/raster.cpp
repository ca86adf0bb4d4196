#include "platform/ui/draw/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/ui/draw/cairo_handle.h"
#include "platform/ui/draw/image.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"

namespace mavo_ui::raster {

namespace {

using Item = Scene::Item;
using Kind = Scene::Kind;
using ShapeKind = Scene::ShapeKind;

constexpr double k_infinity = std::numeric_limits<double>::infinity();
constexpr Rect k_everywhere{-k_infinity, -k_infinity, k_infinity, k_infinity};
// Device pixels between two samples of a coarse gradient.
constexpr int k_gradient_step = 8;

cairo_matrix_t to_cairo(const Affine& a) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, a.xx, a.yx, a.xy, a.yy, a.x0, a.y0);
    return m;
}

void rounded_rect_path(cairo_t* cr, const Rect& r, double radius) {
    const double rad = std::min({radius, r.width() / 2, r.height() / 2});
    if (rad <= 0) {
        cairo_rectangle(cr, r.x0, r.y0, r.width(), r.height());
        return;
    }
    constexpr double quarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x1 - rad, r.y0 + rad, rad, -quarter, 0);
    cairo_arc(cr, r.x1 - rad, r.y1 - rad, rad, 0, quarter);
    cairo_arc(cr, r.x0 + rad, r.y1 - rad, rad, quarter, 2 * quarter);
    cairo_arc(cr, r.x0 + rad, r.y0 + rad, rad, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

void path_elements(cairo_t* cr, const PathElement* e, uint32_t count) {
    using Verb = PathElement::Verb;
    for (uint32_t i = 0; i < count; ++i, ++e) {
        switch (e->verb) {
            case Verb::MoveTo:
                cairo_move_to(cr, e->p[0].x, e->p[0].y);
                break;
            case Verb::LineTo:
                cairo_line_to(cr, e->p[0].x, e->p[0].y);
                break;
            case Verb::CubicTo:
                cairo_curve_to(cr, e->p[0].x, e->p[0].y, e->p[1].x, e->p[1].y, e->p[2].x, e->p[2].y);
                break;
            case Verb::Arc:
                if (e->p[2].y != 0)
                    cairo_arc_negative(cr, e->p[0].x, e->p[0].y, e->p[1].x, e->p[1].y, e->p[2].x);
                else
                    cairo_arc(cr, e->p[0].x, e->p[0].y, e->p[1].x, e->p[1].y, e->p[2].x);
                break;
            case Verb::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

Affine from_cairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

// Cairo puts the whole context into an error state on a matrix it cannot invert, which would
// end the frame's drawing; such an item (a widget scaled to nothing) draws nothing instead.
bool is_drawable(const Affine& a) {
    const double det = a.xx * a.yy - a.xy * a.yx;
    return std::isfinite(det) && std::fabs(det) > 1e-12 && std::isfinite(a.x0) && std::isfinite(a.y0);
}

bool axis_aligned(const Affine& a) { return a.xy == 0 && a.yx == 0 && a.xx > 0 && a.yy > 0 && is_drawable(a); }

bool encloses(const Rect& outer, const Rect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

// The item paints every pixel of `area` (logical pixels) with an opaque colour.
bool paints_all_of(const Scene& scene, const Item& item, const Rect& area) {
    if (!axis_aligned(item.transform)) return false;
    switch (item.kind) {
        case Kind::Fill:
            if (item.shape != ShapeKind::RoundedRect || item.radius > 0 || item.gradient || item.color.a < 1)
                return false;
            break;
        case Kind::Image:
            if (scene.images()[item.index].format() != PixelFormat::Bgrx8) return false;
            break;
        default:
            return false;
    }
    return encloses(item.transform.map_bounds(item.rect), area);
}

// The clip leaves all of `area` in view and draws what it holds as it is.
bool keeps_all_of(const Item& clip, const Rect& area) {
    return clip.alpha >= 1 && clip.shape == ShapeKind::RoundedRect && clip.radius <= 0 &&
           axis_aligned(clip.transform) && encloses(clip.transform.map_bounds(clip.rect), area);
}

// The last item that paints all of `area` opaquely, inside clips that leave it whole: nothing
// drawn before it can show there (a video picture over its page, say). None: everything may.
std::optional<size_t> last_covering_item(const Scene& scene, const Rect& area) {
    const auto& items = scene.items();
    std::optional<size_t> found;
    // For each open clip, whether it leaves the area whole.
    std::vector<bool> clips;
    size_t cutting = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.kind == Kind::PushClip) {
            clips.push_back(keeps_all_of(item, area));
            if (!clips.back()) ++cutting;
        } else if (item.kind == Kind::PopClip) {
            if (clips.empty()) continue;
            if (!clips.back()) --cutting;
            clips.pop_back();
        } else if (cutting == 0 && paints_all_of(scene, item, area)) {
            found = i;
        }
    }
    return found;
}

class Player {
public:
    Player(const Scene& scene, cairo_t* cr, const Options& options)
        : scene_(scene), cr_(cr), first_painted_(options.first_painted), text_lock_(options.text_lock) {
        const double scale = std::isfinite(options.scale) && options.scale > 0 ? options.scale : 1.0;
        cairo_scale(cr_, scale, scale);
        cairo_get_matrix(cr_, &base_);
        visible_ = options.visible.value_or(k_everywhere);
        drawn_part_ = options.drawn_part.value_or(k_everywhere);
    }

    Stats play() {
        const auto& items = scene_.items();
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            if (item.kind == Kind::PopClip) {
                pop_layer();
                continue;
            }
            // What a later item paints over entirely is not drawn; the clips around it still are.
            if (i < first_painted_ && item.kind != Kind::PushClip) {
                ++stats_.culled;
                continue;
            }
            if (is_culled(item)) {
                ++stats_.culled;
                // A hidden layer hides all it holds; an unclosed one runs to the end.
                if (item.kind == Kind::PushClip) i = item.index > i ? item.index : items.size();
                continue;
            }
            ++stats_.drawn;
            switch (item.kind) {
                case Kind::Fill:
                    fill(item);
                    break;
                case Kind::Stroke:
                    stroke(item);
                    break;
                case Kind::PushClip:
                    push_layer(item);
                    break;
                case Kind::Image:
                    image(item);
                    break;
                case Kind::Text:
                    text(item);
                    break;
                case Kind::PopClip:
                    break;
            }
        }
        while (!layers_.empty()) pop_layer();
        return stats_;
    }

private:
    struct Layer {
        bool group;
        float alpha;
        Rect outer_visible;
    };

    bool is_culled(const Item& item) const {
        if (item.kind != Kind::PopClip && !is_drawable(item.transform)) return true;
        return item.bounds.intersect(visible_).area() <= 0 || item.bounds.intersect(drawn_part_).area() <= 0;
    }

    void use_transform(const Item& item) {
        const cairo_matrix_t local = to_cairo(item.transform);
        cairo_matrix_t combined;
        cairo_matrix_multiply(&combined, &local, &base_);
        cairo_set_matrix(cr_, &combined);
    }

    void shape_path(const Item& item) {
        cairo_new_path(cr_);
        switch (item.shape) {
            case ShapeKind::RoundedRect:
                rounded_rect_path(cr_, item.rect, item.radius);
                break;
            case ShapeKind::Circle:
                cairo_arc(cr_, (item.rect.x0 + item.rect.x1) / 2, (item.rect.y0 + item.rect.y1) / 2, item.radius, 0,
                          2 * std::numbers::pi);
                cairo_close_path(cr_);
                break;
            case ShapeKind::Path:
                path_elements(cr_, scene_.path_data().data() + item.path_begin, item.path_count);
                break;
            case ShapeKind::None:
                break;
        }
    }

    // Sets the source (with the item's transform in force). A gradient comes back as its pattern,
    // held until the operation has used it.
    CairoPattern set_brush(const Item& item) {
        if (!item.gradient) {
            cairo_set_source_rgba(cr_, item.color.r, item.color.g, item.color.b, item.color.a);
            return nullptr;
        }
        CairoPattern p = coarse_gradient(item);
        if (p)
            cairo_set_source(cr_, p.get());
        else
            cairo_set_source_rgba(cr_, 0, 0, 0, 0);
        return p;
    }

    static CairoPattern linear_pattern(const Item& item) {
        CairoPattern p(cairo_pattern_create_linear(item.gradient_start.x, item.gradient_start.y, item.gradient_end.x,
                                                   item.gradient_end.y));
        cairo_pattern_add_color_stop_rgba(p.get(), 0, item.color.r, item.color.g, item.color.b, item.color.a);
        cairo_pattern_add_color_stop_rgba(p.get(), 1, item.end_color.r, item.end_color.g, item.end_color.b,
                                          item.end_color.a);
        return p;
    }

    // Pixman evaluates gradients per pixel in floating point, which made gradient thumbnails the
    // dearest part of a frame. A two-stop linear gradient is linear in position (clamped past its
    // ends) and bilinear filtering reproduces a linear function exactly, so the gradient is
    // evaluated once every few device pixels over the part that can show and stretched back.
    CairoPattern coarse_gradient(const Item& item) {
        const Rect shown = item.bounds.intersect(visible_);
        const Rect device = from_cairo(base_).map_bounds(shown);
        const double k = k_gradient_step;
        const double bx = std::floor(device.x0) - k / 2;
        const double by = std::floor(device.y0) - k / 2;
        const int gw = int(std::ceil(device.width() / k)) + 2;
        const int gh = int(std::ceil(device.height() / k)) + 2;
        if (!(gw > 0 && gh > 0 && gw <= int(Image::k_max_side) && gh <= int(Image::k_max_side))) return nullptr;

        // Sample (i, j) lies at device (bx + k/2 + i·k, by + k/2 + j·k), the centre of grid pixel (i, j).
        const cairo_matrix_t to_grid =
            to_cairo(Affine::scale(1 / k) * Affine::translate(-bx, -by) * from_cairo(base_) * item.transform);
        const CairoSurface grid(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gw, gh));
        {
            const CairoContext gc(cairo_create(grid.get()));
            cairo_set_matrix(gc.get(), &to_grid);
            const CairoPattern linear = linear_pattern(item);
            cairo_set_source(gc.get(), linear.get());
            cairo_paint(gc.get());
        }
        // The pattern holds its own reference to the grid.
        CairoPattern p(cairo_pattern_create_for_surface(grid.get()));
        cairo_pattern_set_matrix(p.get(), &to_grid);
        cairo_pattern_set_filter(p.get(), CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
        return p;
    }

    void fill(const Item& item) {
        use_transform(item);
        shape_path(item);
        const CairoPattern brush = set_brush(item);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr_);
    }

    void stroke(const Item& item) {
        if (item.line_width <= 0) return;
        use_transform(item);
        shape_path(item);
        const CairoPattern brush = set_brush(item);
        cairo_set_line_width(cr_, item.line_width);
        cairo_set_line_join(cr_, item.join == LineJoin::Miter   ? CAIRO_LINE_JOIN_MITER
                                 : item.join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                                                                : CAIRO_LINE_JOIN_BEVEL);
        cairo_set_line_cap(cr_, item.cap == LineCap::Butt    ? CAIRO_LINE_CAP_BUTT
                                : item.cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
                                                             : CAIRO_LINE_CAP_SQUARE);
        cairo_set_miter_limit(cr_, item.miter_limit);
        cairo_stroke(cr_);
    }

    void push_layer(const Item& item) {
        cairo_save(cr_);
        use_transform(item);
        shape_path(item);
        cairo_clip(cr_);
        const bool group = item.alpha < 1.0f;
        if (group) cairo_push_group(cr_);
        layers_.push_back({group, item.alpha, visible_});
        visible_ = visible_.intersect(item.bounds);
    }

    void pop_layer() {
        if (layers_.empty()) return;
        const Layer layer = layers_.back();
        layers_.pop_back();
        if (layer.group) {
            cairo_pop_group_to_source(cr_);
            cairo_paint_with_alpha(cr_, layer.alpha);
        }
        cairo_restore(cr_);
        visible_ = layer.outer_visible;
    }

    void image(const Item& item) {
        const Image& img = scene_.images()[item.index];
        const cairo_format_t format = img.format() == PixelFormat::Bgrx8 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
        // Cairo only reads from a source surface; the pixels stay untouched.
        const CairoSurface surface(cairo_image_surface_create_for_data(
            const_cast<unsigned char*>(img.pixels()), format, int(img.width()), int(img.height()), int(img.stride())));
        if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS) {
            use_transform(item);
            cairo_set_source_surface(cr_, surface.get(), 0, 0);
            cairo_pattern_t* pattern = cairo_get_source(cr_);
            cairo_pattern_set_filter(pattern,
                                     item.quality == ImageQuality::Fast ? CAIRO_FILTER_FAST : CAIRO_FILTER_GOOD);
            // Padding keeps scaled edges from fading into transparency; the rectangle cuts it off.
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            cairo_new_path(cr_);
            cairo_rectangle(cr_, 0, 0, img.width(), img.height());
            cairo_fill(cr_);
        }
    }

    // Only the lines that reach the clip are shown: a long description scrolled through a window
    // costs the lines on screen, not its length.
    void text(const Item& item) {
        const TextLayout& layout = *scene_.texts()[item.index];
        const std::unique_lock<std::mutex> lock =
            text_lock_ ? std::unique_lock<std::mutex>(*text_lock_) : std::unique_lock<std::mutex>();
        use_transform(item);
        cairo_new_path(cr_);
        cairo_set_source_rgba(cr_, item.color.r, item.color.g, item.color.b, item.color.a);
        const auto lines = layout.lines();
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
        // Glyphs may reach a little beyond their line (accents, descenders): a line counts as
        // visible while its box, widened by its height, meets the clip.
        auto first = std::partition_point(lines.begin(), lines.end(), [&](const TextLayout::Line& line) {
            return line.bottom + (line.bottom - line.top) <= y0;
        });
        for (auto line = first; line != lines.end() && line->top - (line->bottom - line->top) < y1; ++line) {
            cairo_move_to(cr_, line->x, line->baseline);
            pango_cairo_show_layout_line(cr_, line->pango_line);
            ++stats_.text_lines;
        }
    }

    const Scene& scene_;
    cairo_t* cr_;
    size_t first_painted_ = 0;
    std::mutex* text_lock_ = nullptr;
    cairo_matrix_t base_{};
    Rect visible_;
    Rect drawn_part_;
    std::vector<Layer> layers_;
    Stats stats_;
};

}  // namespace

Stats render(const Scene& scene, cairo_t* cr, const Options& options) {
    cairo_save(cr);
    Stats stats = Player(scene, cr, options).play();
    cairo_restore(cr);
    return stats;
}

PixelRect device_pixels(const Rect& logical, double scale) {
    const double x0 = std::floor(logical.x0 * scale), y0 = std::floor(logical.y0 * scale);
    const double x1 = std::ceil(logical.x1 * scale), y1 = std::ceil(logical.y1 * scale);
    return {int(x0), int(y0), int(std::max(0.0, x1 - x0)), int(std::max(0.0, y1 - y0))};
}

Stats repaint(const Scene& scene, cairo_t* cr, double scale, std::span<const Rect> damage, Color background,
              const Band* band) {
    if (damage.empty()) return {};
    cairo_save(cr);
    Rect visible = damage.front();
    for (const Rect& r : damage) {
        const PixelRect px = device_pixels(r, scale);
        cairo_rectangle(cr, px.x, px.y, px.width, px.height);
        visible = visible.united(r);
    }
    cairo_clip(cr);
    // The clip holds whole device pixels: an item covers the damage only if it covers those.
    const PixelRect px = device_pixels(visible, scale);
    const Rect clipped{px.x / scale, px.y / scale, (px.x + px.width) / scale, (px.y + px.height) / scale};
    const std::optional<size_t> covering = last_covering_item(scene, clipped);
    if (!covering) {
        cairo_set_source_rgba(cr, background.r, background.g, background.b, background.a);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    Options options;
    options.scale = scale;
    options.visible = visible;
    options.first_painted = covering.value_or(0);
    if (band) {
        options.drawn_part = band->part;
        options.text_lock = band->text_lock;
    }
    Stats stats = render(scene, cr, options);
    cairo_restore(cr);
    return stats;
}

mavo::Status write_png(const Scene& scene, int width, int height, double scale, const std::string& path) {
    OffscreenFrame frame(width, height, scale);
    frame.render(scene);
    return frame.write_png(path);
}

}  // namespace mavo_ui::raster
