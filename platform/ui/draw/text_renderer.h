#pragma once
// Plain-text layout and drawing on Pango. Text is never parsed as markup: titles and comments come
// from outside, so "<b>" and "&amp;" show as typed. Sizes in a TextStyle are logical pixels before
// the renderer's text scale; measuring and drawing use the same cached layout, so a measured box
// is exactly the box that is drawn at every scale.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace mavo_ui {

// Drops our reference to a Pango object; defined where Pango is included.
struct ReleasePangoObject {
    void operator()(void* object) const noexcept;
};
using PangoLayoutHandle = std::unique_ptr<PangoLayout, ReleasePangoObject>;
using PangoContextHandle = std::unique_ptr<PangoContext, ReleasePangoObject>;

class Scene;

enum class FontWeight : uint16_t { Regular = 400, Medium = 500, Semibold = 600, Bold = 700 };
enum class TextAlign : uint8_t { Start, Center, End };

struct TextStyle {
    float size = 14;
    FontWeight weight = FontWeight::Regular;
    Color color = Color::white();
    // Line height as a multiple of the size; 0 keeps the font's own line spacing.
    float line_height = 0;
    // 0: no limit. Otherwise text wrapped to a width stops after this many lines, the last one
    // ending in "…".
    uint32_t max_lines = 0;
    // Placement of each line inside the wrapping width (no effect without one).
    TextAlign align = TextAlign::Start;
};

struct TextMetrics {
    double width = 0;
    double height = 0;
    uint32_t lines = 0;
    // Distance from the top to the first line's baseline.
    double baseline = 0;
};

// One laid-out run, shared between the cache and every scene that draws it.
class TextLayout {
public:
    TextLayout(PangoLayoutHandle layout, std::string text);
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    const std::string& text() const { return text_; }
    const TextMetrics& metrics() const { return metrics_; }
    // The box the glyphs may paint, from the layout's origin: the logical box joined with the ink.
    const Rect& paint_bounds() const { return paint_bounds_; }
    PangoLayout* pango_layout() const { return layout_.get(); }

    // Editing support, in byte offsets of text(). The caret before a byte offset (moved back to
    // the start of its character) as a zero-width box the height of its line.
    Rect caret_rect(size_t byte_index) const;
    // The character boundary nearest to a point of the layout.
    size_t index_at(Point p) const;

private:
    PangoLayoutHandle layout_;
    std::string text_;
    TextMetrics metrics_;
    Rect paint_bounds_;
};

class TextRenderer {
public:
    static constexpr size_t k_default_cache_capacity = 2048;

    explicit TextRenderer(size_t cache_capacity = k_default_cache_capacity);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Multiplies every style size; 1 is the default.
    float scale_factor() const { return scale_factor_; }
    void set_scale_factor(float scale);

    // The layout of the text in the style, wrapped to max_width when one is given. Repeated
    // requests for the same text, style and width answer the same layout until it is evicted.
    std::shared_ptr<const TextLayout> layout(std::string_view text, const TextStyle& style,
                                             std::optional<double> max_width = std::nullopt);

    TextMetrics measure_style(std::string_view text, const TextStyle& style,
                              std::optional<double> max_width = std::nullopt);

    // Records the text in the style's colour with its top-left corner at the transform's origin.
    void draw_style(Scene& scene, const Affine& transform, std::string_view text, const TextStyle& style,
                    std::optional<double> max_width = std::nullopt);

    size_t cache_size() const { return lru_.size(); }
    size_t cache_capacity() const { return capacity_; }

private:
    struct Key {
        std::string text;
        float size;
        FontWeight weight;
        float line_height;
        uint32_t max_lines;
        TextAlign align;
        double width;  // negative: unwrapped
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        uint64_t hash;
        Key key;
        std::shared_ptr<const TextLayout> layout;
    };

    std::shared_ptr<const TextLayout> build(const Key& key);

    PangoContextHandle context_;
    float scale_factor_ = 1.0f;
    size_t capacity_;
    std::list<Entry> lru_;  // most recently used first
    std::unordered_map<uint64_t, std::list<Entry>::iterator> index_;
};

}  // namespace mavo_ui
