/*
 * Turns the glyph table into drawable paths and paints them. glyph_sources lists each glyph as
 * parts written in a small outline language, and glyph_art parses every part once with
 * OutlineReader into a 256-entry table indexed by the glyph's ordinal. paint looks the glyph up in
 * that table, builds a map from the design square to the requested square, and fills or strokes
 * each part according to its ink. Ordinals that glyph_sources does not list stay marked not
 * present, so has_glyph reports false for them and paint draws nothing.
 */
#include "platform/ui/draw/icon.h"

#include <array>
#include <cctype>
#include <charconv>
#include <numbers>
#include <string_view>
#include <vector>

#include "platform/ui/draw/path.h"
#include "platform/ui/draw/scene.h"

namespace mavo_ui::icon {

namespace {

// How a part is drawn: Stroke only outlines it, Fill only fills it, and FillAndStroke does both,
// the fill first.
enum class Ink : uint8_t { Stroke, Fill, FillAndStroke };

struct PartSource {
    Ink ink;
    std::string_view outline;
};

// One glyph before parsing; flip_vertical mirrors the drawing top to bottom inside its square,
// which is how Dislike reuses the Like outline.
struct GlyphSource {
    Glyph glyph;
    bool flip_vertical;
    std::vector<PartSource> parts;
};

// Outlines on the 24-unit square in a small path language: M x y, L x y, H x, V y,
// C x1 y1 x2 y2 x y, Q x1 y1 x y, Z; O cx cy r (a whole circle); R x0 y0 x1 y1 r (a rounded box).
constexpr std::string_view k_thumb_outline =
    "M7 10.5 L11 3.5 C12.4 3.5 13.5 4.6 13.3 6 L12.7 9.5 H18.2 C19.5 9.5 20.4 10.7 20.1 12 "
    "L18.7 18.4 C18.5 19.3 17.7 20 16.7 20 H7 Z";
// The bell body and clapper are shared by Bell and Subscribed, which only adds a check mark on
// top.
constexpr std::string_view k_bell_outline = "M6 16.5 V11 C6 7.7 8.7 5 12 5 C15.3 5 18 7.7 18 11 V16.5 L19.5 18 H4.5 Z";
constexpr std::string_view k_bell_clapper = "M10 20.5 C10.5 21.3 11.2 21.7 12 21.7 C12.8 21.7 13.5 21.3 14 20.5";

// Builds a fresh list on every call; glyph_art calls it once. A glyph listed twice would have its
// parts appended to the same table slot, and the later flip_vertical would win.
std::vector<GlyphSource> glyph_sources() {
    using enum Ink;
    using enum Glyph;
    return {
        {Creator,
         false,
         {{Stroke, "O 12 8 3.8"}, {Stroke, "M4.5 20.5 C5.5 16.5 8.5 14.5 12 14.5 C15.5 14.5 18.5 16.5 19.5 20.5"}}},
        {Devices,
         false,
         {{Stroke, "R 2.5 4.5 15.5 14.5 1.5"},
          {Stroke, "M6.5 18.5 H11.5"},
          {Stroke, "M9 14.5 V18.5"},
          {Stroke, "R 17 8.5 21.5 19.5 1.2"}}},
        {Laptop, false, {{Stroke, "R 4.5 5 19.5 15 1.5"}, {Stroke, "M2.5 18.5 H21.5"}}},
        {Key,
         false,
         {{Stroke, "O 8 15.5 4.5"},
          {Stroke, "M11.2 12.3 L20 3.5"},
          {Stroke, "M17 6.5 L19.5 9"},
          {Stroke, "M14.5 9 L16.5 11"}}},
        {Search, false, {{Stroke, "O 10.5 10.5 6.5"}, {Stroke, "M15.3 15.3 L20.5 20.5"}}},
        {Settings,
         false,
         {{Stroke, "O 12 12 3"},
          {Stroke,
           "M12 2.8 V5 M12 19 V21.2 M2.8 12 H5 M19 12 H21.2 "
           "M5.5 5.5 L7 7 M17 17 L18.5 18.5 M5.5 18.5 L7 17 M17 7 L18.5 5.5"},
          {Stroke, "O 12 12 7"}}},
        {Home, false, {{Stroke, "M3 11 L12 3.5 L21 11"}, {Stroke, "M5.5 9.5 V20 H10 V14.5 H14 V20 H18.5 V9.5"}}},
        {Back, false, {{Stroke, "M19 12 H5"}, {Stroke, "M11 6 L5 12 L11 18"}}},
        {Close, false, {{Stroke, "M6 6 L18 18"}, {Stroke, "M18 6 L6 18"}}},
        {Check, false, {{Stroke, "M5 12.5 L9.5 17 L19 7.5"}}},
        {Share,
         false,
         {{Stroke, "M14 4 H20 V10"},
          {Stroke, "M20 4 L11 13"},
          {Stroke,
           "M18 14 V18.5 C18 19.3 17.3 20 16.5 20 H5.5 C4.7 20 4 19.3 4 18.5 V7.5 "
           "C4 6.7 4.7 6 5.5 6 H10"}}},
        {Download, false, {{Stroke, "M12 4 V15"}, {Stroke, "M7.5 10.5 L12 15 L16.5 10.5"}, {Stroke, "M5 19.5 H19"}}},
        {Verified, false, {{Stroke, "O 12 12 9"}, {Stroke, "M8 12.2 L10.8 15 L16 9.5"}}},
        {Trending,
         false,
         {{Stroke,
           "M12 21 C8.1 21 6 18.3 6 15.2 C6 11.5 9 9.8 10.2 6.5 C10.6 5.3 10.6 4 10.3 3 "
           "C14.5 4.5 18 8.6 18 14.8 C18 18.4 15.6 21 12 21 Z"},
          {Stroke,
           "M12 21 C10.3 21 9.4 19.8 9.4 18.4 C9.4 16.6 11 15.6 11.8 13.8 "
           "C13.6 15 14.6 16.6 14.6 18.4 C14.6 19.8 13.7 21 12 21 Z"}}},
        {Subscriptions,
         false,
         {{Stroke, "M7 3.5 H17"},
          {Stroke, "M5 6.5 H19"},
          {Stroke, "R 3 9.5 21 20.5 2"},
          {FillAndStroke, "M10.5 12.5 L14.5 15 L10.5 17.5 Z"}}},
        {History, false, {{Stroke, "O 12 12 8.5"}, {Stroke, "M12 7.5 V12 L15 14"}}},
        {Like, false, {{Stroke, k_thumb_outline}, {Stroke, "R 3.5 10.5 7 20 1"}}},
        {Dislike, true, {{Stroke, k_thumb_outline}, {Stroke, "R 3.5 10.5 7 20 1"}}},
        {Queue,
         false,
         {{Stroke, "M4 6 H16"},
          {Stroke, "M4 11 H16"},
          {Stroke, "M4 16 H11"},
          {Stroke, "M18 14 V20"},
          {Stroke, "M15 17 H21"}}},
        {Notice, false, {{Stroke, "O 12 12 9"}, {Stroke, "M12 11 V16.5"}, {Fill, "O 12 7.8 1"}}},
        {Menu, false, {{Stroke, "M4 7 H20"}, {Stroke, "M4 12 H20"}, {Stroke, "M4 17 H20"}}},
        {Bell, false, {{Stroke, k_bell_outline}, {Stroke, k_bell_clapper}, {Stroke, "M12 3 V5"}}},
        {Subscribed,
         false,
         {{Stroke, k_bell_outline},
          {Stroke, k_bell_clapper},
          {Stroke, "M12 3 V5"},
          {Stroke, "M9.5 11.8 L11.3 13.6 L14.8 10.1"}}},
        {Play, false, {{FillAndStroke, "M8 5.5 L18.5 12 L8 18.5 Z"}}},
        {Pause, false, {{FillAndStroke, "R 6.5 5 10 19 1"}, {FillAndStroke, "R 14 5 17.5 19 1"}}},
        {Clear,
         false,
         {{Stroke, "M4 6.5 H20"},
          {Stroke, "M9.5 6.5 V4.5 H14.5 V6.5"},
          {Stroke, "M6.5 6.5 L7.5 20 H16.5 L17.5 6.5"},
          {Stroke, "M10 10.5 V16.5"},
          {Stroke, "M14 10.5 V16.5"}}},
        {Skip, false, {{FillAndStroke, "M6 5.5 L15.5 12 L6 18.5 Z"}, {Stroke, "M18.5 5.5 V18.5"}}},
    };
}

// Parses one outline string left to right; pos_ is the read position, moved past each separator
// and number consumed.
class OutlineReader {
public:
    explicit OutlineReader(std::string_view s) : s_(s) {}

    Path read() {
        Path path;
        Point cur{};
        // Spaces and commas separate tokens; the loop ends once only separators remain.
        while (skip_space(), pos_ < s_.size()) {
            const char verb = s_[pos_++];
            // cur holds the current point so that H and V can keep the coordinate they do not set.
            // A character that is not one of the listed verbs falls to default and is dropped.
            switch (verb) {
                case 'M':
                    cur = point();
                    path.move_to(cur);
                    break;
                case 'L':
                    cur = point();
                    path.line_to(cur);
                    break;
                case 'H':
                    cur.x = number();
                    path.line_to(cur);
                    break;
                case 'V':
                    cur.y = number();
                    path.line_to(cur);
                    break;
                case 'C': {
                    const Point a = point(), b = point();
                    cur = point();
                    path.cubic_to(a, b, cur);
                    break;
                }
                case 'Q': {
                    const Point a = point();
                    cur = point();
                    path.quad_to(a, cur);
                    break;
                }
                case 'Z':
                    path.close();
                    break;
                case 'O': {
                    const Point c = point();
                    const double r = number();
                    // The circle starts at its rightmost point; for "O 12 8 3.8" the path moves to
                    // (15.8, 8) and turns a full circle about (12, 8).
                    path.move_to({c.x + r, c.y}).arc(c, r, 0, 2 * std::numbers::pi).close();
                    break;
                }
                case 'R': {
                    const Point a = point(), b = point();
                    const double r = number();
                    constexpr double q = std::numbers::pi / 2;
                    path.move_to({a.x + r, a.y});
                    // Each corner arc is a quarter turn about a centre r in from both edges; for
                    // "R 2.5 4.5 15.5 14.5 1.5" the path starts at (4, 4.5) and the first arc's
                    // centre is (14, 6).
                    path.arc({b.x - r, a.y + r}, r, -q, 0).arc({b.x - r, b.y - r}, r, 0, q);
                    path.arc({a.x + r, b.y - r}, r, q, 2 * q).arc({a.x + r, a.y + r}, r, 2 * q, 3 * q).close();
                    break;
                }
                default:
                    break;
            }
        }
        return path;
    }

private:
    void skip_space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == ',')) ++pos_;
    }
    // from_chars stops at the first character that cannot continue a number. When no number is
    // there it leaves ptr where reading began and v unchanged, so the value is 0 and nothing is
    // consumed.
    double number() {
        skip_space();
        double v = 0;
        const auto res = std::from_chars(s_.data() + pos_, s_.data() + s_.size(), v);
        pos_ = size_t(res.ptr - s_.data());
        return v;
    }
    Point point() {
        const double x = number();
        return {x, number()};
    }

    std::string_view s_;
    size_t pos_ = 0;
};

struct Part {
    Ink ink;
    Path path;
};

// present separates ordinals with a drawing from the default entries, which have no parts.
struct GlyphArt {
    bool present = false;
    bool flip_vertical = false;
    std::vector<Part> parts;
};

// Parsed once, on the UI thread that first paints an icon.
const std::array<GlyphArt, 256>& glyph_art() {
    // A function-local static, so the table is built on the first call only and the language runs
    // that initialisation once even when threads race for it. Indexing by the uint8_t ordinal
    // always stays inside the 256 entries; None (255) has no source and stays not present.
    static const std::array<GlyphArt, 256> art = [] {
        std::array<GlyphArt, 256> table;
        for (const GlyphSource& src : glyph_sources()) {
            GlyphArt& g = table[static_cast<uint8_t>(src.glyph)];
            g.present = true;
            g.flip_vertical = src.flip_vertical;
            for (const PartSource& part : src.parts) g.parts.push_back({part.ink, OutlineReader(part.outline).read()});
        }
        return table;
    }();
    return art;
}

}  // namespace

bool has_glyph(Glyph glyph) { return glyph_art()[static_cast<uint8_t>(glyph)].present; }

void paint(Scene& scene, const Affine& transform, Glyph glyph, Point origin, double size, Color color,
           double stroke_width, uint8_t /*style: every value draws the outline style*/) {
    const GlyphArt& art = glyph_art()[static_cast<uint8_t>(glyph)];
    // !(size > 0) rejects a NaN size as well as zero and negative ones.
    if (!art.present || !(size > 0)) return;
    // The scale is applied first, then the move, then the caller's map. Example: size 48 gives a
    // scale of 2, so design point (12, 8) lands at origin + (24, 16), and a stroke width of 1.5 is
    // drawn 3 wide.
    Affine t = transform * Affine::translate(origin.x, origin.y) * Affine::scale(size / k_design_size);
    // This maps y to 24 − y before the scale, so the glyph is mirrored inside its own square and
    // keeps its place.
    if (art.flip_vertical) t = t * Affine{1, 0, 0, -1, 0, k_design_size};
    const Stroke stroke{stroke_width, LineJoin::Round, LineCap::Round, 4};
    for (const Part& part : art.parts) {
        // For FillAndStroke parts the fill is laid down before the stroke, so the outline stays on
        // top.
        if (part.ink != Ink::Stroke) scene.fill(t, part.path, color);
        if (part.ink != Ink::Fill) scene.stroke(t, part.path, stroke, color);
    }
}

}  // namespace mavo_ui::icon
