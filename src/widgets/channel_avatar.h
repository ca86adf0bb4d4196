#pragma once
// A creator's round picture; the creator's initials on a coloured disc until it loads (or when
// there is no picture at all).

#include <optional>
#include <string>
#include <string_view>

#include "widgets/image_box.h"

namespace reko::widgets {

class ChannelAvatar final : public ImageLeaf {
public:
    ChannelAvatar(std::optional<ImageStore> store, std::string url, std::string_view display_name, float size);

    const std::string& initials() const { return initials_; }
    float size() const { return size_; }

    std::string_view type_name() const override { return "reko::widgets::channel_avatar::ChannelAvatar"; }

    mavo_ui::widget::NodeId build_layout(mavo_ui::widget::LayoutTree& tree, const mavo_ui::widget::Theme& theme,
                                         mavo_ui::widget::NodeRegistry& registry) override;
    void draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
              const mavo_ui::widget::Theme& theme, const mavo_ui::widget::PaintCtx& paint) override;

    std::optional<mavo_ui::a11y::AccessNode> accessibility() const override;

private:
    void paint_picture(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, const Image& image) const;

    std::string initials_;
    float size_;
};

}  // namespace reko::widgets
