/*
 * Lays out a long text piece by piece and estimates the height of the rest: lay_out_to adds
 * pieces, count_lines gathers per-line byte and width statistics, and height adds an estimate for
 * the unlaid bytes, falling back to sample_lines' measurements.
 */
#include "platform/ui/widget/long_text.h"

#include <algorithm>
#include <cmath>

namespace mavo_ui::widget::text {

namespace {

// A sample without a visible line holds, for the estimate, a whole paragraph in a line.
constexpr double k_unbounded_bytes_per_pixel = 1.0e9;

}  // namespace

LineSample sample_lines(const TextLayout& unwrapped) {
    const auto lines = unwrapped.lines();
    if (lines.empty()) return {};
    double widths = 0;
    for (const TextLayout::Line& line : lines) widths += line.width;
    const double bytes = double(unwrapped.shown_length());
    // Line height is the span from the first top to the last bottom over the line count; three
    // lines from 0 to 54 give 18.
    return {widths > 0 ? bytes / widths : k_unbounded_bytes_per_pixel,
            (lines.back().bottom - lines.front().top) / double(lines.size())};
}

double estimated_height(std::string_view text, double bytes_per_line, double line_height) {
    if (text.empty()) return 0;
    const double per_line = bytes_per_line > 0 ? bytes_per_line : 1;
    double lines = 0;
    for (size_t from = 0;;) {
        const size_t end = std::min(text.find('\n', from), text.size());
        // Every paragraph counts at least one line, even an empty one; 250 bytes at 100 per line
        // give ceil(2.5) = 3 lines.
        lines += std::max(1.0, std::ceil(double(end - from) / per_line));
        if (end == text.size()) break;
        from = end + 1;
    }
    return lines * line_height;
}

bool LongText::lay_out_to(TextRenderer& renderer, std::string_view text, double bottom, size_t max_pieces) {
    size_t added = 0;
    while (laid_bytes_ < text.size() && laid_height_ < bottom && added < max_pieces) {
        const std::string_view rest = text.substr(laid_bytes_);
        // Pieces continue from laid_bytes_ and next_start_, so every call must pass the same text.
        TextPiece piece = renderer.piece(rest, style_, width_, next_start_);
        count_lines(*piece.layout, piece.lead, rest);
        next_start_ = piece.next;
        pieces_.push_back(Piece{laid_height_, piece.layout});
        laid_height_ += piece.layout->lines().back().bottom;
        laid_bytes_ += piece.length;
        ++added;
    }
    return added > 0;
}

// A line that a paragraph goes on after tells how much a full line holds; every line tells how
// wide its bytes are.
void LongText::count_lines(const TextLayout& layout, size_t lead, std::string_view text) {
    const auto lines = layout.lines();
    // Turns a line start, which counts the piece's lead bytes, into an offset into text clamped to
    // its size; lead 4 and a start of 10 give 6.
    const auto at = [&](size_t line) { return std::min(std::max(layout.line_start(line), lead) - lead, text.size()); };
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t start = at(i);
        const size_t end = at(i + 1);
        const size_t bytes = end > start ? end - start : 0;
        ++lines_;
        widest_ = std::max(widest_, lines[i].width);
        if (bytes == 0) continue;
        line_widths_ += lines[i].width;
        line_bytes_ += bytes;
        // Only lines that wrap mid-paragraph tell how much a full line holds, so lines ending at a
        // newline or at the text's end are kept out of the wrapped counts.
        const bool paragraph_ends = end == text.size() || text[end - 1] == '\n' || text[end] == '\n';
        if (!paragraph_ends) {
            ++wrapped_lines_;
            wrapped_bytes_ += bytes;
        }
    }
}

double LongText::height(std::string_view text, const LineSample& sample) const {
    if (complete(text)) return laid_height_;
    // Prefers bytes per wrapped line, then laid bytes per pixel scaled to the width, then the
    // sample; 600 wrapped bytes over 10 lines give 60.
    double bytes_per_line = std::max(width_, 1.0) * sample.bytes_per_pixel;
    double line_height = sample.line_height;
    if (lines_ > 0) {
        line_height = laid_height_ / double(lines_);
        if (wrapped_lines_ > 0)
            bytes_per_line = double(wrapped_bytes_) / double(wrapped_lines_);
        else if (line_widths_ > 0)
            bytes_per_line = std::max(width_, 1.0) * double(line_bytes_) / line_widths_;
    }
    return laid_height_ + estimated_height(text.substr(laid_bytes_), bytes_per_line, line_height);
}

}  // namespace mavo_ui::widget::text
