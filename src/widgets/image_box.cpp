/*
 * Backs every image widget: a RemoteImage asks the store for its picture on each sync until the
 * picture arrives, and ImageLeaf feeds it the size it is laid out at and marks itself dirty when
 * the picture comes or its box moves. ImageBox adds a full-width leaf of fixed height that paints
 * the picture as a rounded cover, or, until then, a gradient placeholder whose colours come from
 * its key. hsl_to_rgb and placeholder_colors turn a hashed key into that colour pair.
 */
#include "widgets/image_box.h"

#include <algorithm>
#include <cmath>

#include "platform/base/fnv.h"
#include "platform/ui/draw/image_paint.h"
#include "platform/ui/draw/scene.h"
#include "widgets/layout_values.h"

namespace reko::widgets {

namespace {

// Out of 255: a faint black layer over the placeholder gradient to darken it.
constexpr uint8_t k_dimming_alpha = 30;

uint8_t channel_byte(double value) { return uint8_t(std::clamp(std::round(value * 255.0), 0.0, 255.0)); }

}  // namespace

bool RemoteImage::poll(uint32_t cover_width, uint32_t cover_height) {
    // Nothing is asked once a picture is held, so a picture given up front is never replaced. A
    // store that has nothing yet leaves image empty and the next sync asks again.
    if (image || url.empty() || !store) return false;
    image = store->get(url, cover_width, cover_height);
    return image.has_value();
}

mavo_ui::Color hsl_to_rgb(double hue, double saturation, double lightness) {
    const double c = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
    const double sector = hue / 60.0;
    const double x = c * (1.0 - std::abs(std::fmod(sector, 2.0) - 1.0));
    const double m = lightness - c / 2.0;
    double r = 0, g = 0, b = 0;
    if (sector < 1) {
        r = c, g = x;
    } else if (sector < 2) {
        r = x, g = c;
    } else if (sector < 3) {
        g = c, b = x;
    } else if (sector < 4) {
        g = x, b = c;
    } else if (sector < 5) {
        r = x, b = c;
    } else {
        r = c, b = x;
    }
    return mavo_ui::Color::rgb8(channel_byte(r + m), channel_byte(g + m), channel_byte(b + m));
}

std::pair<mavo_ui::Color, mavo_ui::Color> placeholder_colors(std::string_view key) {
    // The hashed key picks one of 360 hues, so equal keys always give equal colours.
    const uint32_t hue = mavo::fnv1a_32(key) % 360;
    // The second stop sits 36 degrees further round and darker; the modulo wraps it, e.g. hue 340
    // gives 16.
    return {hsl_to_rgb(hue, 0.55, 0.42), hsl_to_rgb((hue + 36) % 360, 0.50, 0.28)};
}

// A page's widgets are laid out before their first sync, so the store learns the size the
// picture is drawn at with the first request.
void ImageLeaf::sync(mavo::doc::Document&, const mavo_ui::widget::SyncCtx&) {
    // Rounds a side up and clamps it to 0..65535, so 120.3 px asks for 121; a box not laid out yet
    // asks with zero sides.
    const auto side = [](double length) { return uint32_t(std::clamp(std::ceil(length), 0.0, 65535.0)); };
    if (source_.poll(side(bounds_.width()), side(bounds_.height()))) dirty_ = true;
}

void ImageLeaf::apply_layout(const mavo_ui::widget::LayoutTree& tree, mavo_ui::widget::NodeId node, double origin_x,
                             double origin_y) {
    const mavo_ui::Rect rect = node_rect(tree, node, origin_x, origin_y);
    // A moved or resized box must be drawn again even if the picture is unchanged.
    if (rect != bounds_) dirty_ = true;
    bounds_ = rect;
}

void ImageLeaf::set_source(std::optional<ImageStore> store, std::string url) {
    source_.store = std::move(store);
    source_.url = std::move(url);
}

mavo_ui::widget::NodeId ImageLeaf::build_leaf(mavo_ui::widget::LayoutTree& tree,
                                              mavo_ui::widget::NodeRegistry& registry, mavo_ui::layout::Dimension width,
                                              mavo_ui::layout::Dimension height) {
    mavo_ui::layout::Style style;
    style.size = {width, height};
    const auto node = leaf_node(tree, style);
    // Registering ties the node to this widget so the layout result comes back to it in
    // apply_layout.
    registry.register_node(node, *this);
    return node;
}

ImageBox::ImageBox(std::string key, float height, double corner_radius, std::optional<Image> image)
    : key_(std::move(key)), corner_radius_(corner_radius), height_(height) {
    source_.image = std::move(image);
}

ImageBox ImageBox::with_source(std::optional<ImageStore> store, std::string url) && {
    set_source(std::move(store), std::move(url));
    return std::move(*this);
}

mavo_ui::widget::NodeId ImageBox::build_layout(mavo_ui::widget::LayoutTree& tree, const mavo_ui::widget::Theme&,
                                               mavo_ui::widget::NodeRegistry& registry) {
    // As wide as its parent, fixed height in pixels.
    return build_leaf(tree, registry, mavo_ui::layout::Dimension::percent(1), mavo_ui::layout::Dimension::px(height_));
}

void ImageBox::draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer&,
                    const mavo_ui::widget::Theme&, const mavo_ui::widget::PaintCtx&) {
    // A box with no area, such as one not yet laid out, draws nothing.
    if (bounds_.width() <= 0 || bounds_.height() <= 0) return;
    if (source_.image) {
        mavo_ui::paint_image_cover(scene, transform, *source_.image, bounds_, corner_radius_);
        return;
    }
    const auto [from, to] = placeholder_colors(key_);
    const mavo_ui::RoundedRect shape{bounds_, corner_radius_};
    // The gradient runs corner to corner, top-left in the first colour to bottom-right in the
    // second.
    scene.fill(transform, shape,
               mavo_ui::gradient_with_stops({bounds_.x0, bounds_.y0}, {bounds_.x1, bounds_.y1}, from, to));
    scene.fill(transform, shape, mavo_ui::Color::black().with_alpha8(k_dimming_alpha));
}

}  // namespace reko::widgets
