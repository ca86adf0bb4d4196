#pragma once
// The text block under a video card at large text scales: a title and two meta lines, each
// wrapped to the card's width. The layout engine measures it, so the card grows with the text.

#include <string>

#include "platform/ui/widget/widget.h"

namespace reko::widgets {

class LargeVideoMeta final : public mavo_ui::widget::Widget {
public:
    LargeVideoMeta(std::string title, std::string second_line, std::string third_line);

    const std::string& title() const { return title_; }
    const std::string& second_line() const { return second_line_; }
    const std::string& third_line() const { return third_line_; }
    // From the last measure.
    float second_line_offset() const { return second_offset_; }
    float third_line_offset() const { return third_offset_; }
    float height() const { return height_; }

    std::string_view type_name() const override { return "reko::widgets::large_video_meta::LargeVideoMeta"; }

    mavo_ui::widget::NodeId build_layout(mavo_ui::widget::LayoutTree& tree, const mavo_ui::widget::Theme& theme,
                                         mavo_ui::widget::NodeRegistry& registry) override;
    mavo_ui::layout::Size<float> measure(mavo_ui::layout::Size<std::optional<float>> known,
                                         mavo_ui::layout::Size<mavo_ui::layout::AvailableSpace> available,
                                         mavo_ui::TextRenderer& text) override;
    void apply_layout(const mavo_ui::widget::LayoutTree& tree, mavo_ui::widget::NodeId node, double origin_x,
                      double origin_y) override;
    void draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
              const mavo_ui::widget::Theme& theme, const mavo_ui::widget::PaintCtx& paint) override;

    mavo_ui::Rect bounds() const override { return bounds_; }
    bool needs_redraw() const override { return dirty_; }
    void mark_drawn() override { dirty_ = false; }
    bool is_layout_dirty() const override { return bounds_.is_zero(); }

private:
    // The renderer multiplies by its own scale, so sizes are divided by it to land on the theme's.
    float size_factor(const mavo_ui::TextRenderer& text) const;

    std::string title_;
    std::string second_line_;
    std::string third_line_;
    mavo_ui::Rect bounds_;
    float second_offset_ = 0;
    float third_offset_ = 0;
    float height_ = 0;
    float text_scale_ = 1.0f;
    bool dirty_ = true;
};

}  // namespace reko::widgets
