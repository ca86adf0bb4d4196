#pragma once
// Plain-text layout and drawing on Pango. Text is never parsed as markup: titles and comments come
// from outside, so "<b>" and "&amp;" show as typed. Sizes in a TextStyle are logical pixels before
// the renderer's text scale; measuring and drawing use the same cached layout, so a measured box
// is exactly the box that is drawn at every scale.

#include <cstdint>
#include <list>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ui/draw/color.h"
#include "platform/ui/draw/geometry.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoLayoutLine PangoLayoutLine;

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
    // ending in "…"; such a text is one paragraph, its line breaks shown as spaces.
    uint32_t max_lines = 0;
    // Placement of each line inside the wrapping width (no effect without one).
    TextAlign align = TextAlign::Start;
};

// A font the texts of pages are set in: the size of a TextStyle (before the text scale) and its
// weight.
struct FontStyle {
    float size = 14;
    FontWeight weight = FontWeight::Regular;
    bool operator==(const FontStyle&) const = default;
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
    // `own_breaks`: where in `text` the renderer put line breaks that the text asked for has not.
    TextLayout(PangoLayoutHandle layout, std::string text, std::vector<size_t> own_breaks = {});
    // The first `lines` lines of a layout (at least one), drawn and measured as a layout of their
    // own; the rest of the text stays in text() and in the Pango layout they share.
    TextLayout(const TextLayout& whole, size_t lines);
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    const std::string& text() const { return text_; }
    // Where a line starts in the text the layout was asked for, and how many bytes of that text
    // its lines show: byte offsets without the line breaks the renderer put in.
    size_t line_start(size_t line) const;
    size_t shown_length() const { return shown_length_; }
    const TextMetrics& metrics() const { return metrics_; }
    // The box the glyphs may paint, from the layout's origin: the logical box joined with the ink.
    const Rect& paint_bounds() const { return paint_bounds_; }
    PangoLayout* pango_layout() const { return layout_.get(); }

    // Editing support, in byte offsets of text(). The caret before a byte offset (moved back to
    // the start of its character) as a zero-width box the height of its line.
    Rect caret_rect(size_t byte_index) const;
    // The character boundary nearest to a point of the layout.
    size_t index_at(Point p) const;
    // The advance of every character, in text order, in Pango units: what each takes of a line.
    std::vector<int> advances() const;

    // One laid-out line: its vertical extent and where its baseline starts, from the layout's
    // origin. Drawing shows only the lines that reach the visible area.
    struct Line {
        double top = 0;
        double bottom = 0;
        double x = 0;
        double width = 0;
        double baseline = 0;
        PangoLayoutLine* pango_line = nullptr;
    };
    std::span<const Line> lines() const { return lines_; }

private:
    PangoLayoutHandle layout_;
    std::string text_;
    std::vector<size_t> own_breaks_;
    size_t shown_length_ = 0;
    TextMetrics metrics_;
    Rect paint_bounds_;
    std::vector<Line> lines_;
};

// What the text before a piece leaves for it: whether the piece starts inside a paragraph, and
// the direction in force there (the paragraph's, or the last one's).
struct PieceStart {
    bool within_paragraph = false;
    bool right_to_left = false;
};

// The lines a long text starts with, wrapped to a width: see TextRenderer::piece.
struct TextPiece {
    std::shared_ptr<const TextLayout> layout;
    // The bytes of the text the piece takes; the next piece starts after them.
    size_t length = 0;
    // The bytes the layout's text has before the piece's own (a direction mark): its line
    // starts count them.
    size_t lead = 0;
    PieceStart next;
};

class FontWarmer;

class TextRenderer {
public:
    static constexpr size_t k_default_cache_capacity = 2048;
    // What the cached layouts may hold, by the estimate of cost_of: pasted or outside texts of
    // any size must not pile up.
    static constexpr size_t k_default_cache_bytes = size_t(32) << 20;
    // A line-limited text lays out at most this many bytes a line: no box shows more, and a
    // hostile title must not cost its whole length.
    static constexpr size_t k_max_line_bytes = 1024;
    // A piece of a long text is laid out from at most this many bytes of it.
    static constexpr size_t k_piece_bytes = 2048;
    // fonts_used remembers at most this many.
    static constexpr size_t k_fonts_remembered = 256;

    enum class Warmth : uint8_t { Cold, Warming, Warm };

    explicit TextRenderer(size_t cache_capacity = k_default_cache_capacity, size_t cache_bytes = k_default_cache_bytes);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Multiplies every style size; 1 is the default.
    float scale_factor() const { return scale_factor_; }
    void set_scale_factor(float scale);

    // The layout of the text in the style, wrapped to max_width when one is given. Repeated
    // requests for the same text, style and width answer the same layout until it is evicted.
    // A word wider than the width breaks between its characters; a wrapped layout without a line
    // limit may then hold line breaks of its own in text(), so its byte offsets are not the
    // given text's (editing uses unwrapped layouts).
    std::shared_ptr<const TextLayout> layout(std::string_view text, const TextStyle& style,
                                             std::optional<double> max_width = std::nullopt);

    // The first lines of a text without a line limit wrapped to the width, laid out from at most
    // k_piece_bytes of it: the lines that no text after them can change. A text laid out piece
    // after piece, each piece below the last and starting where it ended, shows the lines one
    // layout of the whole text would (a paragraph longer than the width allows in k_piece_bytes
    // is broken at the end of each piece). The text must be valid UTF-8 without NUL bytes; a
    // piece after the first is given what the last one left.
    TextPiece piece(std::string_view text, const TextStyle& style, double width, PieceStart start = {});

    TextMetrics measure_style(std::string_view text, const TextStyle& style,
                              std::optional<double> max_width = std::nullopt);

    // Records the text in the style's colour with its top-left corner at the transform's origin.
    void draw_style(Scene& scene, const Affine& transform, std::string_view text, const TextStyle& style,
                    std::optional<double> max_width = std::nullopt);

    // A font met for the first time costs milliseconds (matching it, loading it, drawing its
    // glyphs). This loads the given fonts, and draws their common characters at the device scale,
    // in a context of its own on a thread of its own (a Pango font map serves one thread at a
    // time); take_warmed_fonts then makes that context the one new layouts are made in. Once per
    // renderer, at the text scale of the call.
    void warm_fonts(std::vector<FontStyle> fonts, double device_scale);
    // Takes the warmed context once the thread is done with it: true when taken by this call.
    // Layouts made before keep the context they were made in.
    bool take_warmed_fonts();
    Warmth font_warmth() const;
    // Loads the fonts here and now (matched, opened and measured), at the text scale: a text set in
    // one then costs no more than its own shaping.
    void load_fonts(std::span<const FontStyle> fonts);
    // Takes warmers loading some of the first frame's fonts (FontWarmer::Depth::Load, at this
    // renderer's text scale), each on a thread of its own, side by side. The first text set in a
    // font one of them loads waits for that warmer, and from then on the texts in its fonts are
    // set in its context: a frame lays out what it can while the rest still load, and meets each
    // font it sets its texts in loaded. The warmed fonts, once taken, serve all fonts in their
    // stead.
    void start_from(std::vector<std::unique_ptr<FontWarmer>> loading);
    // Warmers handed to start_from whose fonts no text has been set in yet.
    size_t fonts_loading() const { return loading_.size(); }

    // The fonts of the layouts made so far (sizes after the text scale), in the order first used.
    const std::vector<FontStyle>& fonts_used() const { return fonts_used_; }

    size_t cache_size() const { return lru_.size(); }
    size_t cache_capacity() const { return capacity_; }
    size_t cache_bytes() const { return bytes_; }
    // How many layouts were made rather than found in the cache, since the renderer was made.
    size_t layouts_built() const { return built_; }
    // How many bytes of text those layouts were given to shape and break: the work they cost.
    size_t bytes_laid_out() const { return bytes_laid_out_; }
    // The estimated memory of a cached layout of a text of that many bytes.
    static size_t cost_of(size_t text_bytes);

private:
    // What a layout depends on besides its text.
    struct Shape {
        float size;
        FontWeight weight;
        float line_height;
        uint32_t max_lines;
        TextAlign align;
        double width;        // negative: unwrapped
        bool opening_lines;  // all lines but the last, when there are several
        bool operator==(const Shape&) const = default;
    };
    struct Entry {
        uint64_t hash;
        Shape shape;
        std::string text;  // as asked for, before it was made displayable
        std::shared_ptr<const TextLayout> layout;
    };

    friend class FontWarmer;

    Shape shape_of(const TextStyle& style, std::optional<double> max_width) const;
    std::shared_ptr<const TextLayout> cached(std::string_view text, const Shape& shape);
    std::shared_ptr<const TextLayout> build(std::string_view text, const Shape& shape);
    void evict_beyond_limits();
    void remember_font(const Shape& shape);
    // Waits for the warmer loading `font` (its size after the text scale), if one still does, and
    // sets the texts in its fonts in its context from then on.
    void wait_for_loading(const FontStyle& font);
    // The context, for a renderer that makes no more layouts; its own layouts go first.
    PangoContextHandle release_context();

    PangoContextHandle context_;
    std::vector<std::unique_ptr<FontWarmer>> loading_;
    // Contexts holding fonts loaded ahead (wait_for_loading), and which font each serves.
    std::vector<PangoContextHandle> loaded_contexts_;
    std::vector<std::pair<FontStyle, PangoContext*>> loaded_fonts_;
    std::unique_ptr<FontWarmer> warmer_;
    bool warmed_ = false;
    std::vector<FontStyle> fonts_used_;
    float scale_factor_ = 1.0f;
    size_t capacity_;
    size_t byte_limit_;
    size_t bytes_ = 0;
    size_t built_ = 0;
    size_t bytes_laid_out_ = 0;
    std::list<Entry> lru_;  // most recently used first
    std::unordered_map<uint64_t, std::list<Entry>::iterator> index_;
};

}  // namespace mavo_ui
