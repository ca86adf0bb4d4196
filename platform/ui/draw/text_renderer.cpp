#include "platform/ui/draw/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <pango/pangocairo.h>

#include "platform/base/c_handle.h"
#include "platform/base/fnv.h"
#include "platform/base/text.h"
#include "platform/ui/draw/scene.h"

namespace mavo_ui {

namespace {

// Inter first; fontconfig falls back per character beyond these (emoji, CJK).
constexpr const char* k_font_families = "Inter,Noto Sans,DejaVu Sans,sans-serif";
constexpr double k_max_font_size = 4096;
constexpr double k_max_wrap_width = 1.0e6;

double sane_size(double size) {
    if (!std::isfinite(size) || size <= 0) return 1;
    return std::min(size, k_max_font_size);
}

// Pango refuses invalid UTF-8 and stops at a NUL byte; outside text may carry either.
std::string displayable(std::string_view text) {
    std::string s = mavo::text::make_valid_utf8(text);
    if (s.find('\0') == std::string::npos) return s;
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        if (c == '\0') out += "\xEF\xBF\xBD";
        else out += c;
    }
    return out;
}

void add_bytes(mavo::Fnv1a64& h, const void* p, size_t n) {
    h.add(std::string_view(static_cast<const char*>(p), n));
}

using FontDescription = mavo::CHandle<PangoFontDescription, pango_font_description_free>;
using AttrList = mavo::CHandle<PangoAttrList, pango_attr_list_unref>;
using FontOptions = mavo::CHandle<cairo_font_options_t, cairo_font_options_destroy>;
using FontMap = mavo::CHandle<PangoFontMap, g_object_unref>;

}  // namespace

void ReleasePangoObject::operator()(void* object) const noexcept {
    if (object) g_object_unref(object);
}

TextLayout::TextLayout(PangoLayoutHandle layout, std::string text) : layout_(std::move(layout)), text_(std::move(text)) {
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

TextRenderer::TextRenderer(size_t cache_capacity) : capacity_(std::max<size_t>(cache_capacity, 1)) {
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
    // The cached layouts go before the context they were made in.
    index_.clear();
    lru_.clear();
}

void TextRenderer::set_scale_factor(float scale) {
    scale_factor_ = (std::isfinite(scale) && scale > 0) ? scale : 1.0f;
}

std::shared_ptr<const TextLayout> TextRenderer::layout(std::string_view text, const TextStyle& style,
                                                       std::optional<double> max_width) {
    Key key{
        displayable(text),
        float(sane_size(double(style.size) * scale_factor_)),
        style.weight,
        std::isfinite(style.line_height) ? std::max(style.line_height, 0.0f) : 0.0f,
        style.max_lines,
        style.align,
        -1.0,
    };
    if (max_width) key.width = std::isfinite(*max_width) ? std::clamp(*max_width, 0.0, k_max_wrap_width) : k_max_wrap_width;

    mavo::Fnv1a64 h;
    h.add(key.text);
    add_bytes(h, &key.size, sizeof key.size);
    add_bytes(h, &key.weight, sizeof key.weight);
    add_bytes(h, &key.line_height, sizeof key.line_height);
    add_bytes(h, &key.max_lines, sizeof key.max_lines);
    add_bytes(h, &key.align, sizeof key.align);
    add_bytes(h, &key.width, sizeof key.width);
    const uint64_t hash = h.value();

    if (auto it = index_.find(hash); it != index_.end()) {
        auto entry = it->second;
        if (entry->key == key) {
            lru_.splice(lru_.begin(), lru_, entry);
            return entry->layout;
        }
        // A hash collision: the newer text takes the slot.
        lru_.erase(entry);
        index_.erase(it);
    }

    auto built = build(key);
    lru_.push_front(Entry{hash, std::move(key), built});
    index_[hash] = lru_.begin();
    while (lru_.size() > capacity_) {
        index_.erase(lru_.back().hash);
        lru_.pop_back();
    }
    return built;
}

std::shared_ptr<const TextLayout> TextRenderer::build(const Key& key) {
    PangoLayoutHandle layout(pango_layout_new(context_.get()));
    PangoLayout* pl = layout.get();
    // set_text, never set_markup: the text is shown as it is.
    pango_layout_set_text(pl, key.text.data(), int(key.text.size()));

    const FontDescription font(pango_font_description_new());
    pango_font_description_set_family_static(font.get(), k_font_families);
    pango_font_description_set_absolute_size(font.get(), double(key.size) * PANGO_SCALE);
    pango_font_description_set_weight(font.get(), PangoWeight(key.weight));
    pango_layout_set_font_description(pl, font.get());

    if (key.line_height > 0) {
        const AttrList attrs(pango_attr_list_new());
        // The list takes the attribute.
        pango_attr_list_insert(attrs.get(), pango_attr_line_height_new_absolute(
                                                int(std::lround(double(key.size) * key.line_height * PANGO_SCALE))));
        pango_layout_set_attributes(pl, attrs.get());
    }

    if (key.width >= 0) {
        pango_layout_set_width(pl, int(std::lround(key.width * PANGO_SCALE)));
        pango_layout_set_wrap(pl, PANGO_WRAP_WORD_CHAR);
        switch (key.align) {
            case TextAlign::Start: pango_layout_set_alignment(pl, PANGO_ALIGN_LEFT); break;
            case TextAlign::Center: pango_layout_set_alignment(pl, PANGO_ALIGN_CENTER); break;
            case TextAlign::End: pango_layout_set_alignment(pl, PANGO_ALIGN_RIGHT); break;
        }
        if (key.max_lines > 0) {
            pango_layout_set_height(pl, -int(std::min<uint32_t>(key.max_lines, 100000)));
            pango_layout_set_ellipsize(pl, PANGO_ELLIPSIZE_END);
        }
    }
    return std::make_shared<const TextLayout>(std::move(layout), key.text);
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
