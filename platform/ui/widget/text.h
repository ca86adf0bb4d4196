#pragma once
// A run of plain text: one line, or wrapped to the width the layout gives it. Sizes are before
// the theme's text scale; without a colour of its own the text takes the theme's text colour.
//
// A word wider than the box breaks between its characters, so the narrowest the text can be
// (its min-content width) is its widest character: a long unbroken title or link never pushes
// its box, or its neighbours, wider than the page gives them.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/widget/long_text.h"
#include "platform/ui/widget/widget.h"

namespace mavo_ui::widget::text {

class Text final : public Widget {
public:
    Text(std::string content, float size);

    Text with_color(Color color) &&;
    Text with_id(std::string id) &&;
    Text with_weight(FontWeight weight) &&;
    // At most this many lines when wrapped, the last one ending in "…"; 0 for no limit. A
    // limited text is one paragraph: its line breaks become spaces.
    Text with_max_lines(uint32_t lines) &&;

    // What is shown: the text as given, made fit for the screen (see shown_text).
    const std::string& content() const { return content_; }

    TextStyle style;
    std::optional<Color> color;
    std::optional<std::string> element_id;

    std::string_view type_name() const override { return "mavo_ui::widget::text::Text"; }
    std::optional<std::string_view> id() const override;

    NodeId build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) override;
    layout::Size<float> measure(layout::Size<std::optional<float>> known,
                                layout::Size<layout::AvailableSpace> available, TextRenderer& text) override;
    void apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) override;
    void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
              const PaintCtx& paint) override;

    Rect bounds() const override { return bounds_; }
    bool needs_redraw() const override { return dirty_ || extent_changed_; }
    void mark_drawn() override { dirty_ = false; }
    bool is_layout_dirty() const override { return !laid_out_; }
    // A long text that laid out more of its lines while drawing knows its height better.
    bool layout_needs_measure() const override { return !laid_out_ || extent_changed_; }

private:
    // A layout this text was given, with what it was asked for. A solve measures a text at a few
    // widths (its natural one, the ones it is offered) and drawing asks again for the one it
    // got, so the last few are held here rather than looked up by their text each time.
    struct Kept {
        const TextRenderer* renderer = nullptr;
        float renderer_scale = 0;
        TextStyle style;
        double width = 0;  // negative: unwrapped
        std::shared_ptr<const TextLayout> layout;
    };
    static constexpr size_t k_kept_layouts = 4;

    TextStyle scaled_style(const TextRenderer& text) const;
    const Kept* find_kept(const TextRenderer& text, const TextStyle& scaled,
                          const std::function<bool(const Kept&)>& wanted) const;
    std::shared_ptr<const TextLayout> laid_out(TextRenderer& text, std::optional<double> width);
    std::shared_ptr<const TextLayout> layout_for_width(TextRenderer& text, std::optional<double> width);
    double min_content_width(TextRenderer& text);
    // The height of the text wrapped to the width, told from its unwrapped lines.
    double height_estimate(TextRenderer& text, double width);

    // A text without a line limit longer than this is laid out in pieces, as far as it is shown.
    bool is_long() const;
    // Its start laid out unwrapped: what its narrowest box and its lines are told from.
    std::shared_ptr<const TextLayout> long_sample(TextRenderer& text);
    LongText& long_text(TextRenderer& text, double width);
    layout::Size<float> measure_long(layout::Size<std::optional<float>> known,
                                     layout::Size<layout::AvailableSpace> available, TextRenderer& text);
    void draw_long(Scene& scene, const Affine& transform, TextRenderer& text, Color color, const PaintCtx& paint);

    std::string content_;
    std::array<Kept, k_kept_layouts> kept_;
    size_t next_kept_ = 0;  // the slot the next new layout takes
    Rect bounds_;
    float laid_out_width_ = 0;
    float text_scale_ = 1.0f;
    std::optional<std::pair<TextStyle, double>> min_content_;  // scaled style, width
    std::optional<LongText> long_;
    const TextRenderer* long_renderer_ = nullptr;
    float long_renderer_scale_ = 0;
    bool extent_changed_ = false;
    bool laid_out_ = false;
    bool dirty_ = true;
};

// Text drawn and measured at the theme's text scale: the renderer multiplies by its own scale
// factor, so the style size is divided by it first.
float scaled_size(float size, float text_scale, const TextRenderer& text);

// What is shown of a text that may come from outside: cut to a length any box can show, without
// the bidirectional controls that could reorder the text around it, and without control
// characters, which would show as boxes (line breaks stay). Every Text shows its content so.
std::string shown_text(std::string_view text);

// What is shown of a text from outside that is limited to a few lines or one (a title, a name,
// a label, the window's title): shown_text as one paragraph, each line break a space, so that a
// break inside it starts no line its limit does not count.
std::string shown_paragraph(std::string_view text);

// The widest grapheme cluster of the laid-out text, white space aside: what a word that breaks
// between its characters needs at least.
double widest_cluster(const TextLayout& layout);

}  // namespace mavo_ui::widget::text
