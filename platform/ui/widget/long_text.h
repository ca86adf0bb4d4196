#pragma once
// A long text without a line limit, wrapped to a width and laid out a piece at a time from its
// start, only as far down as it is shown: opening a page whose text runs to tens of kilobytes
// costs the lines on screen, not the text's length. Below the pieces laid out, the height is told
// from the lengths of the paragraphs left and the lines laid out so far.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/ui/draw/text_renderer.h"

namespace mavo_ui::widget::text {

// What a text's lines take, from some of them laid out: the bytes a pixel of a line holds, and
// the height of a line.
struct LineSample {
    double bytes_per_pixel = 0;
    double line_height = 0;
};

// The sample a text's start gives, laid out unwrapped.
LineSample sample_lines(const TextLayout& unwrapped);

// The height of a text wrapped to a width, told without laying it out: each paragraph takes its
// bytes over `bytes_per_line` lines, at least one, each `line_height` high.
double estimated_height(std::string_view text, double bytes_per_line, double line_height);

class LongText {
public:
    struct Piece {
        double top = 0;  // from the text's top
        std::shared_ptr<const TextLayout> layout;
    };

    // The style as the renderer is asked for it (scaled).
    LongText(const TextStyle& style, double width) : style_(style), width_(width) {}

    const TextStyle& style() const { return style_; }
    double width() const { return width_; }
    std::span<const Piece> pieces() const { return pieces_; }
    bool complete(std::string_view text) const { return laid_bytes_ >= text.size(); }

    // Lays out pieces until they reach `bottom` (from the text's top) or the text ends, at most
    // `max_pieces` of them. Answers whether a piece was added.
    bool lay_out_to(TextRenderer& renderer, std::string_view text, double bottom, size_t max_pieces);

    // The height of the whole text: the pieces laid out and the estimate of the rest, told from
    // the lines of those pieces or, before there are any, from the sample.
    double height(std::string_view text, const LineSample& sample) const;
    double laid_height() const { return laid_height_; }
    // The widest line laid out.
    double widest_line() const { return widest_; }

private:
    void count_lines(const TextLayout& layout, size_t lead, std::string_view text);

    TextStyle style_;
    double width_;
    std::vector<Piece> pieces_;
    size_t laid_bytes_ = 0;
    PieceStart next_start_;
    double laid_height_ = 0;
    double widest_ = 0;
    // What the lines laid out took: all of them, and those a paragraph went on after.
    size_t lines_ = 0;
    size_t wrapped_lines_ = 0;
    size_t wrapped_bytes_ = 0;
    double line_widths_ = 0;
    size_t line_bytes_ = 0;
};

}  // namespace mavo_ui::widget::text
