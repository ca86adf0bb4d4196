#include "platform/ui/draw/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include <pango/pangocairo.h>

#include "platform/base/c_handle.h"
#include "platform/base/fnv.h"
#include "platform/base/text.h"
#include "platform/ui/draw/font_warmer.h"
#include "platform/ui/draw/scene.h"

namespace mavo_ui {

namespace {

// Inter first; fontconfig falls back per character beyond these (emoji, CJK).
constexpr const char* k_font_families = "Inter,Noto Sans,DejaVu Sans,sans-serif";
constexpr double k_max_font_size = 4096;
constexpr double k_max_wrap_width = 1.0e6;
constexpr uint32_t k_max_limited_lines = 1000;
// Pango keeps per character its attributes, glyphs and clusters, and per line and run a few
// small records: measured at 40 to 60 bytes a byte of text, plus the layout's own.
constexpr size_t k_layout_bytes_per_text_byte = 64;
constexpr size_t k_layout_fixed_bytes = 2048;
// Pango breaks a word wider than its line between its characters by shaping the rest of the word
// again for every line it fills: a long run without a break point costs the square of its length
// (32 KiB at a card's width: seconds). Words longer than this many characters are broken into
// lines here instead, from one shaping of the whole text.
constexpr size_t k_long_word_chars = 128;
// What a line broken here leaves free: the line is shaped again on its own, and a kerning pair
// lost at its ends must not push its last character onto a line of its own.
constexpr int k_broken_line_slack = PANGO_SCALE;
// A piece of a long text ends after the last white space this close to the end of its bytes;
// without one the piece ends inside a word, which is then longer than k_long_word_chars.
constexpr size_t k_piece_word_room = 4 * k_long_word_chars + 4;

double sane_size(double size) {
    if (!std::isfinite(size) || size <= 0) return 1;
    return std::min(size, k_max_font_size);
}

// The size a text in a style of that size is set in, at the text scale.
float scaled_size(float size, float text_scale) { return float(sane_size(double(size) * text_scale)); }

// Pango refuses invalid UTF-8 and stops at a NUL byte; outside text may carry either.
std::string displayable(std::string_view text) {
    std::string s = mavo::text::make_valid_utf8(text);
    if (s.find('\0') == std::string::npos) return s;
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

void add_bytes(mavo::Fnv1a64& h, const void* p, size_t n) { h.add(std::string_view(static_cast<const char*>(p), n)); }

using FontDescription = mavo::CHandle<PangoFontDescription, pango_font_description_free>;
using AttrList = mavo::CHandle<PangoAttrList, pango_attr_list_unref>;
using FontOptions = mavo::CHandle<cairo_font_options_t, cairo_font_options_destroy>;
using FontMap = mavo::CHandle<PangoFontMap, g_object_unref>;
using LayoutIter = mavo::CHandle<PangoLayoutIter, pango_layout_iter_free>;

// Set in a font to load it: matched, opened and measured.
constexpr std::string_view k_loading_text = "Ag";

// The font a text is set in, as Pango is asked for it.
FontDescription describe(float size, FontWeight weight) {
    FontDescription font(pango_font_description_new());
    pango_font_description_set_family_static(font.get(), k_font_families);
    pango_font_description_set_absolute_size(font.get(), double(size) * PANGO_SCALE);
    pango_font_description_set_weight(font.get(), PangoWeight(weight));
    return font;
}

// Whether the text has a stretch of k_long_word_chars bytes without white space: only then can it
// hold a word too long for Pango to break.
bool may_hold_long_word(std::string_view text) {
    size_t stretch = 0;
    for (char c : text) {
        stretch = (c == ' ' || c == '\n' || c == '\t') ? 0 : stretch + 1;
        if (stretch >= k_long_word_chars) return true;
    }
    return false;
}

// Byte offsets of the unwrapped layout's text where a word longer than k_long_word_chars
// characters and wider than the width starts a new line: as Pango would break it (the word
// starts a line of its own, every line but its last is filled as far as whole clusters go),
// from the advances of one shaping.
std::vector<size_t> long_word_breaks(const TextLayout& unwrapped, int width) {
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(unwrapped.pango_layout(), &count);
    const std::vector<int> advance = unwrapped.advances();
    const std::string& text = unwrapped.text();
    const size_t chars = std::min(advance.size(), size_t(std::max(count, 1) - 1));
    std::vector<size_t> byte_of(chars + 1, text.size());
    for (size_t i = 0, at = 0; i < chars && at < text.size(); ++i) {
        byte_of[i] = at;
        at = size_t(g_utf8_next_char(text.c_str() + at) - text.c_str());
    }

    const int room = std::max(width - k_broken_line_slack, 1);
    std::vector<size_t> breaks;
    size_t start = 0;
    while (start < chars) {
        size_t end = start + 1;
        while (end < chars && !attrs[end].is_line_break && !attrs[end].is_mandatory_break) ++end;
        size_t ink_end = end;
        while (ink_end > start && attrs[ink_end - 1].is_white) --ink_end;
        if (ink_end - start > k_long_word_chars) {
            int line = 0;
            int cluster = 0;
            bool line_has_cluster = false;
            size_t cluster_start = start;
            for (size_t i = start; i <= ink_end; ++i) {
                if (i > start && (i == ink_end || attrs[i].is_char_break)) {
                    if (line_has_cluster && line + cluster > room) {
                        breaks.push_back(byte_of[cluster_start]);
                        line = 0;
                    }
                    line += cluster;
                    line_has_cluster = true;
                    cluster = 0;
                    cluster_start = i;
                }
                if (i < ink_end) cluster += advance[i];
            }
        }
        start = end;
    }
    return breaks;
}

// The direction of a paragraph's first strong character; neutral when it has none.
PangoDirection first_strong_direction(std::string_view paragraph) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return pango_find_base_dir(paragraph.data(), int(paragraph.size()));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

bool is_strong(PangoDirection direction) {
    return direction == PANGO_DIRECTION_LTR || direction == PANGO_DIRECTION_RTL;
}

std::string_view first_paragraph(std::string_view text) { return text.substr(0, text.find('\n')); }

// The mark that gives a piece's first paragraph the direction it has in the whole text: a new
// paragraph takes the direction of its first strong character, wherever in the text that comes,
// and one without any, like a paragraph the piece starts inside, the direction the text before
// it left. On its own, Pango would take it from the block's first strong character, or make it
// left to right.
std::string_view direction_mark(std::string_view text, std::string_view block, PieceStart start) {
    const PangoDirection in_block = first_strong_direction(first_paragraph(block));
    const bool laid_right_to_left = in_block == PANGO_DIRECTION_RTL;
    bool wanted = start.right_to_left;
    if (!start.within_paragraph) {
        // The block is the text's start: a strong character in it is the paragraph's first.
        const PangoDirection own = is_strong(in_block) ? in_block : first_strong_direction(first_paragraph(text));
        if (is_strong(own)) wanted = own == PANGO_DIRECTION_RTL;
    }
    if (wanted == laid_right_to_left) return {};
    return wanted ? "\u200F" : "\u200E";
}

}  // namespace

void ReleasePangoObject::operator()(void* object) const noexcept {
    if (object) g_object_unref(object);
}

TextLayout::TextLayout(PangoLayoutHandle layout, std::string text, std::vector<size_t> own_breaks)
    : layout_(std::move(layout)),
      text_(std::move(text)),
      own_breaks_(std::move(own_breaks)),
      shown_length_(text_.size() - std::min(own_breaks_.size(), text_.size())) {
    PangoRectangle ink{}, logical{};
    pango_layout_get_extents(layout_.get(), &ink, &logical);
    const double u = PANGO_SCALE;
    metrics_.width = logical.width / u;
    metrics_.height = logical.height / u;
    metrics_.lines = uint32_t(pango_layout_get_line_count(layout_.get()));
    metrics_.baseline = pango_layout_get_baseline(layout_.get()) / u;
    const Rect logical_box = Rect::from_xywh(logical.x / u, logical.y / u, logical.width / u, logical.height / u);
    if (ink.width > 0 && ink.height > 0)
        paint_bounds_ = logical_box.united(Rect::from_xywh(ink.x / u, ink.y / u, ink.width / u, ink.height / u));
    else
        paint_bounds_ = logical_box;

    lines_.reserve(metrics_.lines);
    const LayoutIter iter(pango_layout_get_iter(layout_.get()));
    do {
        PangoRectangle line_logical{};
        int top = 0;
        int bottom = 0;
        pango_layout_iter_get_line_extents(iter.get(), nullptr, &line_logical);
        pango_layout_iter_get_line_yrange(iter.get(), &top, &bottom);
        lines_.push_back(Line{top / u, bottom / u, line_logical.x / u, line_logical.width / u,
                              pango_layout_iter_get_baseline(iter.get()) / u,
                              pango_layout_iter_get_line_readonly(iter.get())});
    } while (pango_layout_iter_next_line(iter.get()));
}

TextLayout::TextLayout(const TextLayout& whole, size_t lines)
    : layout_(PANGO_LAYOUT(g_object_ref(whole.layout_.get()))),
      text_(whole.text_),
      own_breaks_(whole.own_breaks_),
      lines_(whole.lines_.begin(),
             whole.lines_.begin() + std::ptrdiff_t(std::clamp<size_t>(lines, 1, whole.lines_.size()))) {
    shown_length_ = whole.line_start(lines_.size());
    const double u = PANGO_SCALE;
    Rect logical_box;
    Rect ink_box;
    const LayoutIter iter(pango_layout_get_iter(layout_.get()));
    for (size_t i = 0; i < lines_.size(); ++i) {
        PangoRectangle ink{}, logical{};
        pango_layout_iter_get_line_extents(iter.get(), &ink, &logical);
        const Rect line_box = Rect::from_xywh(logical.x / u, logical.y / u, logical.width / u, logical.height / u);
        logical_box = i == 0 ? line_box : logical_box.united(line_box);
        if (ink.width > 0 && ink.height > 0) {
            const Rect line_ink = Rect::from_xywh(ink.x / u, ink.y / u, ink.width / u, ink.height / u);
            ink_box = ink_box.is_empty() ? line_ink : ink_box.united(line_ink);
        }
        if (!pango_layout_iter_next_line(iter.get())) break;
    }
    metrics_ = TextMetrics{logical_box.width(), lines_.back().bottom, uint32_t(lines_.size()), whole.metrics_.baseline};
    paint_bounds_ = ink_box.is_empty() ? logical_box : logical_box.united(ink_box);
}

size_t TextLayout::line_start(size_t line) const {
    if (line >= lines_.size()) return shown_length_;
    const auto start = size_t(std::max(lines_[line].pango_line->start_index, 0));
    const auto own_before =
        size_t(std::lower_bound(own_breaks_.begin(), own_breaks_.end(), start) - own_breaks_.begin());
    return start - own_before;
}

Rect TextLayout::caret_rect(size_t byte_index) const {
    size_t i = std::min(byte_index, text_.size());
    while (i > 0 && i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
    PangoRectangle strong{};
    pango_layout_get_cursor_pos(layout_.get(), int(i), &strong, nullptr);
    const double u = PANGO_SCALE;
    return Rect::from_xywh(strong.x / u, strong.y / u, 0, strong.height / u);
}

size_t TextLayout::index_at(Point p) const {
    int index = 0;
    int trailing = 0;
    pango_layout_xy_to_index(layout_.get(), int(std::lround(p.x * PANGO_SCALE)), int(std::lround(p.y * PANGO_SCALE)),
                             &index, &trailing);
    size_t i = size_t(std::max(index, 0));
    // `trailing` counts the characters to step over when the point lies past a character's middle.
    for (; trailing > 0 && i < text_.size(); --trailing) {
        ++i;
        while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
    }
    return std::min(i, text_.size());
}

std::vector<int> TextLayout::advances() const {
    std::vector<size_t> char_at(text_.size() + 1, 0);
    size_t chars = 0;
    for (size_t at = 0; at < text_.size(); at = size_t(g_utf8_next_char(text_.c_str() + at) - text_.c_str()))
        char_at[at] = chars++;
    std::vector<int> advance(chars, 0);
    std::vector<int> widths;
    const LayoutIter iter(pango_layout_get_iter(layout_.get()));
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter.get());
        if (!run || size_t(run->item->offset) >= text_.size()) continue;
        widths.assign(size_t(run->item->num_chars), 0);
        pango_glyph_item_get_logical_widths(run, text_.c_str(), widths.data());
        const size_t first = char_at[size_t(run->item->offset)];
        for (size_t k = 0; k < widths.size() && first + k < chars; ++k) advance[first + k] = std::abs(widths[k]);
    } while (pango_layout_iter_next_run(iter.get()));
    return advance;
}

TextRenderer::TextRenderer(size_t cache_capacity, size_t cache_bytes)
    : capacity_(std::max<size_t>(cache_capacity, 1)), byte_limit_(cache_bytes) {
    // The context holds its own reference to the map.
    const FontMap font_map(pango_cairo_font_map_new());
    context_.reset(pango_font_map_create_context(font_map.get()));

    // Unhinted metrics and unrounded glyph positions keep a layout's size proportional to its
    // font size, so what is measured at one scale is what is drawn at any device scale.
    const FontOptions options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_.get(), options.get());
    pango_context_set_round_glyph_positions(context_.get(), FALSE);
}

TextRenderer::~TextRenderer() {
    warmer_.reset();
    loading_.clear();
    // The cached layouts go before the context they were made in.
    index_.clear();
    lru_.clear();
}

void TextRenderer::warm_fonts(std::vector<FontStyle> fonts, double device_scale) {
    if (warmer_ || warmed_ || fonts.empty()) return;
    warmer_ = std::make_unique<FontWarmer>(std::move(fonts), scale_factor_, device_scale);
}

bool TextRenderer::take_warmed_fonts() {
    if (!warmer_) return false;
    PangoContextHandle warmed = warmer_->take_context();
    if (!warmed) return false;
    context_ = std::move(warmed);
    warmed_ = true;
    // Their layouts keep the contexts they were made in; warmers no text waited for are done with.
    loading_.clear();
    loaded_fonts_.clear();
    loaded_contexts_.clear();
    return true;
}

void TextRenderer::load_fonts(std::span<const FontStyle> fonts) {
    for (const FontStyle& font : fonts) {
        // Set as build sets texts, so that the layouts to come find the fonts it loaded.
        const PangoLayoutHandle layout(pango_layout_new(context_.get()));
        const FontDescription description = describe(scaled_size(font.size, scale_factor_), font.weight);
        pango_layout_set_font_description(layout.get(), description.get());
        pango_layout_set_text(layout.get(), k_loading_text.data(), int(k_loading_text.size()));
        int width = 0, height = 0;
        pango_layout_get_size(layout.get(), &width, &height);
    }
}

void TextRenderer::start_from(std::vector<std::unique_ptr<FontWarmer>> loading) {
    if (warmed_) return;
    for (auto& warmer : loading)
        if (warmer) loading_.push_back(std::move(warmer));
}

void TextRenderer::wait_for_loading(const FontStyle& font) {
    // The sizes a warmer set its texts in; at another text scale than this renderer's, they are
    // simply not the sizes asked for here.
    const auto loads = [&](const FontWarmer& warmer) {
        return std::any_of(warmer.fonts().begin(), warmer.fonts().end(), [&](const FontStyle& f) {
            return scaled_size(f.size, warmer.text_scale()) == font.size && f.weight == font.weight;
        });
    };
    const auto found = std::find_if(loading_.begin(), loading_.end(), [&](const auto& w) { return loads(*w); });
    if (found == loading_.end()) return;
    const std::unique_ptr<FontWarmer> warmer = std::move(*found);
    loading_.erase(found);
    warmer->wait();
    PangoContextHandle context = warmer->take_context();
    if (!context) return;
    for (const FontStyle& f : warmer->fonts())
        loaded_fonts_.emplace_back(FontStyle{scaled_size(f.size, warmer->text_scale()), f.weight}, context.get());
    loaded_contexts_.push_back(std::move(context));
}

TextRenderer::Warmth TextRenderer::font_warmth() const {
    if (warmed_) return Warmth::Warm;
    return warmer_ ? Warmth::Warming : Warmth::Cold;
}

PangoContextHandle TextRenderer::release_context() {
    index_.clear();
    lru_.clear();
    bytes_ = 0;
    loading_.clear();
    loaded_fonts_.clear();
    loaded_contexts_.clear();
    return std::move(context_);
}

void TextRenderer::remember_font(const Shape& shape) {
    const FontStyle font{shape.size, shape.weight};
    if (fonts_used_.size() >= k_fonts_remembered ||
        std::find(fonts_used_.begin(), fonts_used_.end(), font) != fonts_used_.end())
        return;
    fonts_used_.push_back(font);
}

void TextRenderer::set_scale_factor(float scale) { scale_factor_ = (std::isfinite(scale) && scale > 0) ? scale : 1.0f; }

size_t TextRenderer::cost_of(size_t text_bytes) {
    return text_bytes * k_layout_bytes_per_text_byte + k_layout_fixed_bytes;
}

TextRenderer::Shape TextRenderer::shape_of(const TextStyle& style, std::optional<double> max_width) const {
    Shape shape{
        scaled_size(style.size, scale_factor_),
        style.weight,
        std::isfinite(style.line_height) ? std::max(style.line_height, 0.0f) : 0.0f,
        std::min(style.max_lines, k_max_limited_lines),
        style.align,
        -1.0,
        false,
    };
    if (max_width)
        shape.width = std::isfinite(*max_width) ? std::clamp(*max_width, 0.0, k_max_wrap_width) : k_max_wrap_width;
    return shape;
}

std::shared_ptr<const TextLayout> TextRenderer::layout(std::string_view text, const TextStyle& style,
                                                       std::optional<double> max_width) {
    const Shape shape = shape_of(style, max_width);
    std::string limited;
    if (shape.max_lines > 0 && (text.size() > shape.max_lines * k_max_line_bytes || mavo::text::has_line_break(text))) {
        // Pango limits the lines of each paragraph: a limited text is laid out as one, its line
        // breaks shown as spaces, so that a title holding breaks stays within its lines.
        limited = mavo::text::on_one_line(mavo::text::cut_to_bytes(text, shape.max_lines * k_max_line_bytes));
        text = limited;
    }
    return cached(text, shape);
}

std::shared_ptr<const TextLayout> TextRenderer::cached(std::string_view text, const Shape& shape) {
    // The text is hashed and compared as it was given; only a layout not cached yet copies it
    // and makes it displayable.
    mavo::Fnv1a64 h;
    add_bytes(h, &shape.size, sizeof shape.size);
    add_bytes(h, &shape.weight, sizeof shape.weight);
    add_bytes(h, &shape.line_height, sizeof shape.line_height);
    add_bytes(h, &shape.max_lines, sizeof shape.max_lines);
    add_bytes(h, &shape.align, sizeof shape.align);
    add_bytes(h, &shape.width, sizeof shape.width);
    add_bytes(h, &shape.opening_lines, sizeof shape.opening_lines);
    const uint64_t hash = h.value() ^ std::hash<std::string_view>{}(text);

    if (auto it = index_.find(hash); it != index_.end()) {
        auto entry = it->second;
        if (entry->shape == shape && entry->text == text) {
            lru_.splice(lru_.begin(), lru_, entry);
            return entry->layout;
        }
        // A hash collision: the newer text takes the slot.
        bytes_ -= cost_of(entry->text.size());
        lru_.erase(entry);
        index_.erase(it);
    }

    auto built = build(text, shape);
    ++built_;
    lru_.push_front(Entry{hash, shape, std::string(text), built});
    index_[hash] = lru_.begin();
    bytes_ += cost_of(text.size());
    evict_beyond_limits();
    return built;
}

// The newest layout stays whatever it costs: its caller is about to use it.
void TextRenderer::evict_beyond_limits() {
    while (lru_.size() > 1 && (lru_.size() > capacity_ || bytes_ > byte_limit_)) {
        bytes_ -= cost_of(lru_.back().text.size());
        index_.erase(lru_.back().hash);
        lru_.pop_back();
    }
}

TextPiece TextRenderer::piece(std::string_view text, const TextStyle& style, double width, PieceStart start) {
    Shape shape = shape_of(style, width);
    if (shape.max_lines > 0) return {layout(text, style, width), text.size(), 0, {}};

    // The bytes the piece is laid out from, and whether every line of them stays in it.
    std::string_view block = text;
    size_t taken = text.size();
    bool all_lines = true;
    const std::string_view head = mavo::text::utf8_prefix(text, k_piece_bytes);
    if (head.size() < text.size()) {
        const size_t end = head.rfind('\n');
        if (end != std::string_view::npos && end >= head.size() / 2) {
            // A paragraph that ends late in the head ends the piece: nothing after it moves its lines.
            block = text.substr(0, end);
            taken = end + 1;
        } else {
            // Otherwise the piece keeps all but the last line of the head, which the text after
            // it may still change. A head ending between words keeps a long word whole for the
            // breaking of long words (a word cut here would be broken as a shorter one).
            block = head;
            const size_t space = head.find_last_of(" \t");
            if (space != std::string_view::npos && head.size() - space <= k_piece_word_room)
                block = head.substr(0, space + 1);
            all_lines = false;
            // A paragraph that starts in the piece without a strong character in it would take
            // the direction before it, which its first strong character further on may change:
            // the piece ends before that paragraph, and the next finds its direction.
            const size_t last_break = block.rfind('\n');
            if (last_break != std::string_view::npos &&
                !is_strong(first_strong_direction(block.substr(last_break + 1)))) {
                block = text.substr(0, last_break);
                taken = last_break + 1;
                all_lines = true;
            }
        }
    }

    // Pango takes the piece's direction from the piece alone: the rest of the text is not read.
    const std::string_view mark = direction_mark(text, block, start);
    std::string marked;
    if (!mark.empty()) marked = std::string(mark) + std::string(block);
    shape.opening_lines = !all_lines;
    auto laid = cached(mark.empty() ? block : std::string_view(marked), shape);
    if (!all_lines) {
        const size_t shown = laid->shown_length();
        taken = shown > mark.size() ? shown - mark.size() : block.size();
    }
    const PieceStart next{text[taken - 1] != '\n',
                          laid->lines().back().pango_line->resolved_dir == PANGO_DIRECTION_RTL};
    return {std::move(laid), taken, mark.size(), next};
}

std::shared_ptr<const TextLayout> TextRenderer::build(std::string_view text, const Shape& shape) {
    if (shape.opening_lines) {
        Shape all_lines = shape;
        all_lines.opening_lines = false;
        const auto whole = cached(text, all_lines);
        return std::make_shared<const TextLayout>(*whole, std::max<size_t>(whole->lines().size(), 2) - 1);
    }
    std::string shown;
    std::vector<size_t> own_breaks;
    // A line limit already bounds what Pango breaks (the text is cut to what its lines show), and
    // a line break of our own would start a paragraph the limit counts afresh.
    if (shape.width >= 0 && shape.max_lines == 0 && may_hold_long_word(text)) {
        Shape unwrapped = shape;
        unwrapped.width = -1;
        const auto whole = cached(text, unwrapped);
        const std::vector<size_t> breaks = long_word_breaks(*whole, int(std::lround(shape.width * PANGO_SCALE)));
        const std::string& source = whole->text();
        shown.reserve(source.size() + breaks.size());
        size_t from = 0;
        for (size_t at : breaks) {
            shown.append(source, from, at - from);
            own_breaks.push_back(shown.size());
            shown += '\n';
            from = at;
        }
        shown.append(source, from);
    } else {
        shown = displayable(text);
    }
    remember_font(shape);
    if (!loading_.empty()) wait_for_loading({shape.size, shape.weight});
    PangoContext* context = context_.get();
    for (const auto& [font, loaded] : loaded_fonts_)
        if (font.size == shape.size && font.weight == shape.weight) context = loaded;
    PangoLayoutHandle layout(pango_layout_new(context));
    PangoLayout* pl = layout.get();
    // set_text, never set_markup: the text is shown as it is.
    pango_layout_set_text(pl, shown.data(), int(shown.size()));

    const FontDescription font = describe(shape.size, shape.weight);
    pango_layout_set_font_description(pl, font.get());

    const AttrList attrs(pango_attr_list_new());
    // The list takes its attributes. A word broken because it is wider than its box (a link, a
    // hashtag) is broken as it is: a hyphen would add a character it does not have.
    pango_attr_list_insert(attrs.get(), pango_attr_insert_hyphens_new(FALSE));
    if (shape.line_height > 0)
        pango_attr_list_insert(attrs.get(), pango_attr_line_height_new_absolute(int(
                                                std::lround(double(shape.size) * shape.line_height * PANGO_SCALE))));
    pango_layout_set_attributes(pl, attrs.get());

    if (shape.width >= 0) {
        pango_layout_set_width(pl, int(std::lround(shape.width * PANGO_SCALE)));
        pango_layout_set_wrap(pl, PANGO_WRAP_WORD_CHAR);
        switch (shape.align) {
            case TextAlign::Start:
                pango_layout_set_alignment(pl, PANGO_ALIGN_LEFT);
                break;
            case TextAlign::Center:
                pango_layout_set_alignment(pl, PANGO_ALIGN_CENTER);
                break;
            case TextAlign::End:
                pango_layout_set_alignment(pl, PANGO_ALIGN_RIGHT);
                break;
        }
        if (shape.max_lines > 0) {
            pango_layout_set_height(pl, -int(shape.max_lines));
            pango_layout_set_ellipsize(pl, PANGO_ELLIPSIZE_END);
        }
    }
    bytes_laid_out_ += shown.size();
    return std::make_shared<const TextLayout>(std::move(layout), std::move(shown), std::move(own_breaks));
}

TextMetrics TextRenderer::measure_style(std::string_view text, const TextStyle& style,
                                        std::optional<double> max_width) {
    return layout(text, style, max_width)->metrics();
}

void TextRenderer::draw_style(Scene& scene, const Affine& transform, std::string_view text, const TextStyle& style,
                              std::optional<double> max_width) {
    scene.draw_text(transform, layout(text, style, max_width), style.color);
}

}  // namespace mavo_ui
