#pragma once
// A plain rounded picture (a creator's banner, say) with a colour placeholder until it loads.
// Also home of the pieces every image widget shares: the remote picture as the store hands it
// over, and the placeholder colours drawn from a key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ui/draw/image.h"
#include "platform/ui/image_store/image_store.h"
#include "platform/ui/widget/widget.h"

namespace reko::widgets {

using ImageStore = mavo_ui::image_store::ImageStore;
using Image = mavo_ui::Image;

// A picture that lives at an address. The widget never fetches anything itself: it asks the
// store on each sync until the picture is there, and keeps it once it has it.
struct RemoteImage {
    std::optional<ImageStore> store;
    std::string url;
    std::optional<Image> image;

    // True when the picture arrived in this call. The box it is drawn to cover, when known, keeps
    // a large picture from being decoded larger than that.
    bool poll(uint32_t cover_width = 0, uint32_t cover_height = 0);
};

// 8-bit channels rounded half away from zero, clamped; opaque.
mavo_ui::Color hsl_to_rgb(double hue, double saturation, double lightness);

// The two gradient colours of a placeholder: the same key always gives the same pair, so a
// video keeps its colours before and after a restart.
std::pair<mavo_ui::Color, mavo_ui::Color> placeholder_colors(std::string_view key);

// What the image widgets share: a leaf showing one remote picture, which needs a redraw when
// the picture arrives or the leaf moves.
class ImageLeaf : public mavo_ui::widget::Widget {
public:
    const std::optional<Image>& image() const { return source_.image; }
    // The address of the picture it shows once the store has it.
    const std::string& url() const { return source_.url; }

    void sync(mavo::doc::Document& document, const mavo_ui::widget::SyncCtx& ctx) override;
    void apply_layout(const mavo_ui::widget::LayoutTree& tree, mavo_ui::widget::NodeId node, double origin_x,
                      double origin_y) override;

    mavo_ui::Rect bounds() const override { return bounds_; }
    bool needs_redraw() const override { return dirty_; }
    void mark_drawn() override { dirty_ = false; }
    bool is_layout_dirty() const override { return bounds_.is_zero(); }

protected:
    ImageLeaf() = default;

    void set_source(std::optional<ImageStore> store, std::string url);
    // A leaf node of this size, registered for this widget.
    mavo_ui::widget::NodeId build_leaf(mavo_ui::widget::LayoutTree& tree, mavo_ui::widget::NodeRegistry& registry,
                                       mavo_ui::layout::Dimension width, mavo_ui::layout::Dimension height);

    RemoteImage source_;
    mavo_ui::Rect bounds_;
    bool dirty_ = true;
};

class ImageBox final : public ImageLeaf {
public:
    ImageBox(std::string key, float height, double corner_radius, std::optional<Image> image = std::nullopt);

    ImageBox with_source(std::optional<ImageStore> store, std::string url) &&;

    std::string_view type_name() const override { return "reko::widgets::image_box::ImageBox"; }

    mavo_ui::widget::NodeId build_layout(mavo_ui::widget::LayoutTree& tree, const mavo_ui::widget::Theme& theme,
                                         mavo_ui::widget::NodeRegistry& registry) override;
    void draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
              const mavo_ui::widget::Theme& theme, const mavo_ui::widget::PaintCtx& paint) override;

private:
    std::string key_;
    double corner_radius_;
    float height_;
};

}  // namespace reko::widgets
