#pragma once
// A video's picture with its duration or live badge and, for the video watched last, a progress
// bar. Until the picture loads it shows a gradient placeholder keyed by the video's seed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "widgets/image_box.h"

namespace reko::widgets {

class Thumbnail final : public ImageLeaf {
public:
    static constexpr float k_default_height = 169;

    Thumbnail(std::string key, uint32_t duration_seconds);

    Thumbnail with_source(std::optional<ImageStore> store, std::string url) &&;

    // Set by the screens after construction.
    std::optional<float> progress;  // watched fraction, 0 to 1
    float height = k_default_height;
    bool live = false;
    bool large = false;  // a bigger play disc

    const std::string& key() const { return key_; }
    uint32_t duration() const { return duration_; }

    std::string_view type_name() const override { return "reko::widgets::thumbnail::Thumbnail"; }

    mavo_ui::widget::NodeId build_layout(mavo_ui::widget::LayoutTree& tree, const mavo_ui::widget::Theme& theme,
                                         mavo_ui::widget::NodeRegistry& registry) override;
    void draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
              const mavo_ui::widget::Theme& theme, const mavo_ui::widget::PaintCtx& paint) override;

private:
    void paint_placeholder(mavo_ui::Scene& scene, const mavo_ui::Affine& transform,
                           const mavo_ui::RoundedRect& shape) const;
    void paint_progress(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, float fraction) const;

    std::string key_;
    uint32_t duration_;
};

// The corner radius of a card shape: half the shorter side, at most 12.
double thumbnail_corner_radius(const mavo_ui::Rect& bounds);

// A small label on a rounded background, its top at the anchor and its left edge there too, or
// its right edge when right-aligned.
void draw_badge(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                std::string_view label, mavo_ui::Color background, mavo_ui::Color foreground, mavo_ui::Point anchor,
                float size, bool right_aligned);

}  // namespace reko::widgets
