#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pango/pango.h>

#include "platform/ui/draw/font_warmer.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"
#include "pixels.h"

namespace {

using namespace mavo_ui;

TextStyle style_of(float size, Color color = Color::black()) {
    TextStyle s;
    s.size = size;
    s.color = color;
    return s;
}

// The ink of drawn text must stay inside the box that measuring promised, and fill most of its
// width, at every text scale and device scale; otherwise layouts computed from measurements
// overlap or clip what is drawn.
TEST(TextRenderer, DrawnTextFillsTheMeasuredBoxAtEveryScale) {
    struct Case {
        float text_scale;
        double device_scale;
    };
    const Case cases[] = {{1.0f, 1.0}, {1.5f, 1.0}, {2.0f, 1.0}, {1.0f, 2.0}, {1.5f, 2.0}};
    const std::string text = "Hamburgefonstiv Quartz";
    const Point origin{12, 9};

    for (const Case& c : cases) {
        TextRenderer renderer;
        renderer.set_scale_factor(c.text_scale);
        const TextStyle style = style_of(14);
        const TextMetrics m = renderer.measure_style(text, style);
        EXPECT_NEAR(m.height, 14 * c.text_scale * 1.2, 14 * c.text_scale * 0.3);

        OffscreenFrame frame(int(m.width + 30), int(m.height + 24), c.device_scale);
        frame.draw([&](Scene& s) { renderer.draw_style(s, Affine::translate(origin.x, origin.y), text, style); });
        const auto ink = ui_draw_test::ink_box(frame);
        ASSERT_TRUE(ink) << c.text_scale;
        const double d = c.device_scale;
        const std::string label = "text scale " + std::to_string(c.text_scale) + " device " + std::to_string(d);
        EXPECT_GE(ink->x0 / d, origin.x - 1) << label;
        EXPECT_LE(ink->x1 / d, origin.x + m.width + 1) << label;
        EXPECT_GE(ink->x1 / d, origin.x + m.width * 0.92) << label;
        EXPECT_GE(ink->y0 / d, origin.y - 1) << label;
        EXPECT_LE(ink->y1 / d, origin.y + m.height + 1) << label;
    }
}

TEST(TextRenderer, ScaleFactorScalesMeasurementsInProportion) {
    TextRenderer renderer;
    const TextStyle style = style_of(13);
    const TextMetrics one = renderer.measure_style("Offline since Tuesday", style);
    for (float scale : {1.5f, 2.0f}) {
        renderer.set_scale_factor(scale);
        const TextMetrics scaled = renderer.measure_style("Offline since Tuesday", style);
        EXPECT_NEAR(scaled.width, one.width * scale, one.width * scale * 0.01) << scale;
        EXPECT_NEAR(scaled.height, one.height * scale, one.height * scale * 0.05) << scale;
    }
}

TEST(TextRenderer, MarkupCharactersAreShownAsTyped) {
    TextRenderer renderer;
    const TextStyle style = style_of(14);
    struct Case {
        std::string_view literal, as_markup_would_show;
    };
    const Case cases[] = {
        {"<b>x</b>", "x"},
        {"&amp;", "&"},
        {"<span size='40000'>y</span>", "y"},
    };
    for (const Case& c : cases) {
        const auto layout = renderer.layout(c.literal, style);
        EXPECT_EQ(layout->text(), c.literal);
        EXPECT_GT(layout->metrics().width, renderer.measure_style(c.as_markup_would_show, style).width + 10)
            << c.literal;
        EXPECT_LT(layout->metrics().height, 14 * 2) << c.literal;  // no size change slipped in
    }
}

TEST(TextRenderer, BrokenTextStillLaysOut) {
    TextRenderer renderer;
    const TextStyle style = style_of(14);
    const std::string with_nul("ab\0cd", 5);
    for (std::string_view text : {std::string_view("caf\xff\xfe"), std::string_view(with_nul)}) {
        const TextMetrics m = renderer.measure_style(text, style);
        EXPECT_GT(m.width, 0);
        EXPECT_EQ(m.lines, 1u);
    }
    EXPECT_GT(renderer.measure_style("", style).height, 0);  // an empty line still has a height
}

TEST(TextRenderer, WrapsToTheWidthAndCapsLinesWithAnEllipsis) {
    TextRenderer renderer;
    TextStyle style = style_of(14);
    const std::string text = "A fairly long video title that cannot possibly fit on one narrow line of a card";

    const TextMetrics free = renderer.measure_style(text, style, 120);
    EXPECT_GT(free.lines, 3u);
    EXPECT_LE(free.width, 120.0);

    style.max_lines = 2;
    const TextMetrics capped = renderer.measure_style(text, style, 120);
    EXPECT_EQ(capped.lines, 2u);
    EXPECT_LT(capped.height, free.height);

    style.line_height = 2.0f;
    const TextMetrics tall = renderer.measure_style(text, style, 120);
    EXPECT_NEAR(tall.height, 2 * 14 * 2.0, 1.0);
}

TEST(TextRenderer, AlignmentPlacesLinesInsideTheWidth) {
    TextRenderer renderer;
    const double width = 300;
    auto ink_left = [&](TextAlign align) {
        TextStyle style = style_of(14);
        style.align = align;
        OffscreenFrame frame(int(width), 30);
        frame.draw([&](Scene& s) { renderer.draw_style(s, Affine::identity(), "Up next", style, width); });
        return ui_draw_test::ink_box(frame).value();
    };
    const double text_width = renderer.measure_style("Up next", style_of(14)).width;
    EXPECT_LT(ink_left(TextAlign::Start).x0, 3);
    EXPECT_NEAR(ink_left(TextAlign::Center).x0, (width - text_width) / 2, 3);
    EXPECT_NEAR(ink_left(TextAlign::End).x1, width, 3);
}

TEST(TextRenderer, CacheAnswersTheSameLayoutForTheSameRequest) {
    TextRenderer renderer;
    TextStyle style = style_of(14);
    const auto first = renderer.layout("Recent and popular", style, 200);
    EXPECT_EQ(renderer.layout("Recent and popular", style, 200), first);

    style.color = Color::rgb8(200, 10, 10);  // colour is applied when drawing, not laid out
    EXPECT_EQ(renderer.layout("Recent and popular", style, 200), first);

    EXPECT_NE(renderer.layout("Recent and popular", style, 150), first);
    EXPECT_NE(renderer.layout("Recent and popular", style), first);
    style.weight = FontWeight::Bold;
    EXPECT_NE(renderer.layout("Recent and popular", style, 200), first);
    renderer.set_scale_factor(1.5f);
    EXPECT_NE(renderer.layout("Recent and popular", style_of(14), 200), first);
}

TEST(TextRenderer, CacheStaysWithinItsCapacityAndDropsTheLeastRecentlyUsed) {
    TextRenderer renderer(2);
    const TextStyle style = style_of(12);
    const auto a = renderer.layout("a", style);
    const auto b = renderer.layout("b", style);
    EXPECT_EQ(renderer.layout("a", style), a);  // a is now the most recent
    renderer.layout("c", style);
    EXPECT_EQ(renderer.cache_size(), 2u);
    EXPECT_EQ(renderer.layout("a", style), a);
    EXPECT_NE(renderer.layout("b", style), b);  // b was evicted and laid out again
    EXPECT_EQ(b->text(), "b");                  // a scene holding the old layout keeps it valid
}

TEST(TextRenderer, CacheStaysWithinItsByteBudget) {
    const size_t kilobyte_text = TextRenderer::cost_of(1000);
    TextRenderer renderer(2048, 3 * kilobyte_text);
    const TextStyle style = style_of(12);
    for (char c = 'a'; c < 'k'; ++c) renderer.layout(std::string(1000, c), style, 300);
    EXPECT_LE(renderer.cache_bytes(), 3 * kilobyte_text);
    EXPECT_EQ(renderer.cache_size(), 3u);

    // A text that alone costs more than the budget is still laid out, and kept only while it is
    // the newest.
    const auto huge = renderer.layout(std::string(5000, 'z'), style, 300);
    EXPECT_EQ(std::count(huge->text().begin(), huge->text().end(), 'z'), 5000);
    EXPECT_EQ(renderer.cache_size(), 1u);
    renderer.layout("small", style);
    EXPECT_EQ(renderer.cache_size(), 1u);
    EXPECT_LE(renderer.cache_bytes(), 3 * kilobyte_text);
}

TEST(TextRenderer, ALineLimitedTextLaysOutOnlyWhatItsLinesCanShow) {
    TextRenderer renderer;
    TextStyle style = style_of(14);
    style.max_lines = 2;
    const std::string hostile(30 * 1024, 'x');
    const auto layout = renderer.layout(hostile, style, 300);
    EXPECT_EQ(layout->metrics().lines, 2u);
    EXPECT_LE(layout->text().size(), 2 * TextRenderer::k_max_line_bytes + std::string("…").size());
    EXPECT_LE(renderer.cache_bytes(), TextRenderer::cost_of(layout->text().size()));
    // Unwrapped, the same style is cut the same way.
    EXPECT_LE(renderer.layout(hostile, style)->text().size(), 2 * TextRenderer::k_max_line_bytes + 3);
}

// Pango limits the lines of each paragraph: a limited title whose paragraphs would each take
// their own lines still shows no more lines than its limit, whatever breaks it holds.
TEST(TextRenderer, ALineLimitCountsTheLinesOfEveryParagraph) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"line feeds", "Part one\nPart two\nPart three\nPart four"},
        {"carriage returns", "Part one\rPart two\r\nPart three\rPart four"},
        {"separators", "Part one\u2028Part two\u2029Part three\u2028Part four"},
        {"breaks at the edges", "\n\u2029Part one Part two\r\n"},
    };
    TextRenderer renderer;
    for (const Case& c : cases) {
        for (uint32_t limit : {1u, 2u}) {
            TextStyle style = style_of(14);
            style.max_lines = limit;
            // Wide enough for the whole text on one line: only its breaks could add lines.
            EXPECT_EQ(renderer.measure_style(c.text, style, 800).lines, 1u) << c.name << " / " << limit;
            EXPECT_EQ(renderer.measure_style(c.text, style, 60).lines, limit) << c.name << " / " << limit;
            EXPECT_EQ(renderer.measure_style(c.text, style).lines, 1u) << c.name << " / " << limit << " unwrapped";
        }
    }
}

// A long text drawn through a window onto a few of its lines shows those lines exactly as the
// same lines laid out on their own would.
TEST(TextRenderer, ALongTextDrawsTheLinesInViewWhereTheyBelong) {
    for (TextAlign align : {TextAlign::Start, TextAlign::Center}) {
        TextRenderer renderer;
        TextStyle style = style_of(14);
        style.line_height = 1.5f;  // 21 px a line, so both layouts put their lines on whole pixels
        style.align = align;
        const double line = 21;
        std::string all;
        for (int i = 0; i < 400; ++i) all += "row " + std::to_string(i) + (i % 3 ? " and more" : "") + "\n";
        const std::string shown = "row 200 and more\nrow 201\nrow 202 and more";

        OffscreenFrame through_window(240, int(3 * line));
        const raster::Stats stats = through_window.draw(
            [&](Scene& s) { renderer.draw_style(s, Affine::translate(0, -200 * line), all, style, 240); });
        // The three lines in view and at most one beside each edge: not the other four hundred.
        EXPECT_LE(stats.text_lines, 5u);
        OffscreenFrame alone(240, int(3 * line));
        alone.draw([&](Scene& s) { renderer.draw_style(s, Affine::identity(), shown, style, 240); });

        ASSERT_TRUE(ui_draw_test::ink_box(alone));
        int differing = 0;
        for (int y = 0; y < alone.pixel_height(); ++y)
            for (int x = 0; x < alone.pixel_width(); ++x)
                differing += !ui_draw_test::near(through_window.pixel(x, y), alone.pixel(x, y));
        EXPECT_EQ(differing, 0) << "align " << int(align);
    }
}

// A word too long for Pango to break cheaply is broken here: at the places Pango itself would
// break it, give or take a character at a line's end, and never wider than the width.
TEST(TextRenderer, ALongWordBreaksWherePangoWouldBreakIt) {
    struct Case {
        const char* name;
        std::string text;
        double width;
    };
    std::string latin;
    for (size_t i = 0; latin.size() < 600; ++i) latin += char('a' + i % 26);
    // Letters with combining accents: clusters of two characters, never broken apart.
    std::string accented;
    while (accented.size() < 900) accented += "e\u0301";
    const Case cases[] = {
        {"a long word alone", latin, 200},
        {"after words, before words", "some words first " + latin + " and after", 160},
        {"clusters of several characters", accented, 120},
        {"a width narrower than a character", latin, 3},
    };
    for (const Case& c : cases) {
        TextRenderer renderer;
        const TextStyle style = style_of(14);
        const auto ours = renderer.layout(c.text, style, c.width);
        // Pango's own breaking of the same text, affordable at this length.
        PangoLayout* theirs = pango_layout_copy(ours->pango_layout());
        pango_layout_set_text(theirs, c.text.data(), int(c.text.size()));
        const int their_lines = pango_layout_get_line_count(theirs);
        PangoRectangle their_box{};
        pango_layout_get_extents(theirs, nullptr, &their_box);
        g_object_unref(theirs);

        EXPECT_NE(ours->text(), c.text) << c.name << ": not broken here";
        EXPECT_LE(ours->metrics().width, std::max(c.width, double(their_box.width) / PANGO_SCALE) + 0.01) << c.name;
        const double lines = double(ours->metrics().lines);
        EXPECT_GE(lines, their_lines) << c.name;
        EXPECT_LE(lines, their_lines * 1.1 + 1) << c.name;
        for (const TextLayout::Line& line : ours->lines())
            EXPECT_LE(line.width, std::max(c.width, double(their_box.width) / PANGO_SCALE) + 0.01) << c.name;
    }
}

// Where each line of a text wrapped to a width starts, in the text's bytes, and its top.
struct LineStart {
    size_t at;
    double top;
    double x;
};

std::vector<LineStart> line_starts(const TextLayout& layout, size_t from, double top, size_t lead = 0) {
    std::vector<LineStart> starts;
    for (size_t i = 0; i < layout.lines().size(); ++i)
        starts.push_back(
            {from + std::max(layout.line_start(i), lead) - lead, top + layout.lines()[i].top, layout.lines()[i].x});
    return starts;
}

// A long text laid out piece after piece, each piece below the last and starting where it ended,
// shows the lines that one layout of the whole text shows, where it shows them; and no piece
// takes more than its share of bytes.
TEST(TextRenderer, PiecesOfALongTextShowTheLinesOfOneLayout) {
    struct Case {
        const char* name;
        std::string text;
    };
    std::string unbroken;
    for (size_t i = 0; unbroken.size() < 9000; ++i) unbroken += char('a' + i % 26);
    std::string words;
    while (words.size() < 9000) words += "description " + std::to_string(words.size() % 977) + " ";
    std::string paragraphs;
    for (int i = 0; paragraphs.size() < 9000; ++i) paragraphs += "line " + std::to_string(i) + (i % 5 ? "\n" : "\n\n");
    std::string cjk;
    while (cjk.size() < 9000) cjk += "\u6f22\u5b57\u3068\u304b\u306a";
    std::string accented;
    while (accented.size() < 9000) accented += "e\u0301";
    // Long words that cross the places where pieces end, between short ones.
    std::string mixed;
    for (size_t i = 0; mixed.size() < 9000; ++i) mixed += i % 4 ? "word " : std::string(700 + i, 'w') + " ";
    // A right-to-left paragraph whose lines may start with a left-to-right word.
    std::string hebrew;
    while (hebrew.size() < 9000) hebrew += "\u05e9\u05dc\u05d5\u05dd Reko \u05e2\u05d5\u05dc\u05dd ";
    // Paragraphs of both directions, each ending late enough in a piece to end it, so pieces
    // start new paragraphs after right-to-left ones: a left-to-right paragraph keeps its own
    // direction there, even when its first words come in a later piece (whether it starts a piece
    // or inside one), and one of digits alone takes the direction before it.
    const auto run_of = [](std::string_view repeated, size_t bytes) {
        std::string run;
        while (run.size() < bytes) run += repeated;
        return run;
    };
    const std::string shalom = "\u05e9\u05dc\u05d5\u05dd ";
    std::string both_directions;
    while (both_directions.size() < 9000)
        both_directions += run_of(shalom, 1400) + "\n" + run_of("hello world ", 1400) + "\n" + run_of(shalom, 1400) +
                           "\n" + run_of("12 345 ", 1400) + "\n";
    const std::string late_words = run_of(shalom, 1400) + "\n" + run_of("12 345 67 ", 2400) +
                                   run_of("hello world ", 1400) + "\n" + run_of(shalom, 1400);
    const std::string late_words_inside = run_of(shalom, 400) + "\n" + run_of("12 345 67 ", 2400) +
                                          run_of("hello world ", 1400) + "\n" + run_of(shalom, 1400);
    const Case cases[] = {
        {"a right-to-left paragraph", hebrew},
        {"paragraphs of both directions", both_directions},
        {"a left-to-right paragraph whose first words come late", late_words},
        {"a left-to-right paragraph inside a piece, its first words in the next", late_words_inside},
        {"an unbroken run", unbroken},
        {"words", words},
        {"short paragraphs", paragraphs},
        {"ideographs", cjk},
        {"clusters of two characters", accented},
        {"long words among short ones", mixed},
        {"a text ending in a line break", words + "\n"},
    };
    for (const Case& c : cases) {
        for (double width : {90.0, 333.3, 741.5}) {
            TextRenderer renderer;
            TextStyle style = style_of(13.5f);
            const auto whole = renderer.layout(c.text, style, width);
            const std::vector<LineStart> expected = line_starts(*whole, 0, 0);

            std::vector<LineStart> pieced;
            size_t from = 0;
            double top = 0;
            PieceStart start;
            while (from < c.text.size()) {
                const TextPiece piece = renderer.piece(std::string_view(c.text).substr(from), style, width, start);
                start = piece.next;
                ASSERT_GT(piece.length, 0u) << c.name;
                EXPECT_LE(piece.length, TextRenderer::k_piece_bytes + 1) << c.name;
                const std::vector<LineStart> lines = line_starts(*piece.layout, from, top, piece.lead);
                pieced.insert(pieced.end(), lines.begin(), lines.end());
                EXPECT_NEAR(piece.layout->metrics().height, piece.layout->lines().back().bottom, 0.01) << c.name;
                top += piece.layout->lines().back().bottom;
                from += piece.length;
            }
            const std::string label = std::string(c.name) + " at " + std::to_string(width);
            ASSERT_EQ(pieced.size(), expected.size()) << label;
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(pieced[i].at, expected[i].at) << label << ", line " << i;
                EXPECT_NEAR(pieced[i].top, expected[i].top, 0.01) << label << ", line " << i;
                EXPECT_NEAR(pieced[i].x, expected[i].x, 0.01) << label << ", line " << i;
            }
            EXPECT_NEAR(top, whole->metrics().height, 0.01) << label;
        }
    }
}

TEST(TextRenderer, DrawingRecordsOneRunInTheStyleColour) {
    TextRenderer renderer;
    Scene scene;
    const Color red = Color::rgb8(255, 0, 0);
    renderer.draw_style(scene, Affine::translate(40, 8), "Reko", style_of(16, red));
    ASSERT_EQ(scene.items().size(), 1u);
    const Scene::Item& item = scene.items()[0];
    EXPECT_EQ(item.kind, Scene::Kind::Text);
    EXPECT_EQ(item.color, red);
    EXPECT_EQ(scene.texts()[0]->text(), "Reko");
    EXPECT_GE(item.bounds.x0, 39);
    EXPECT_GE(item.bounds.y0, 7);
}

}  // namespace

namespace {

using namespace mavo_ui;

TEST(TextLayout, CaretAndHitTestingAgreeOnCharacterBoundaries) {
    TextRenderer renderer;
    TextStyle style;
    style.size = 15;
    const std::string text = "ca\xc3\xa9 jazz";  // "caé jazz": é takes two bytes
    const auto layout = renderer.layout(text, style);

    EXPECT_EQ(layout->caret_rect(0).x0, 0);
    EXPECT_NEAR(layout->caret_rect(text.size()).x0, layout->metrics().width, 0.5);
    EXPECT_GT(layout->caret_rect(0).height(), 15);
    // Inside the two bytes of é the caret stays before it.
    EXPECT_EQ(layout->caret_rect(3).x0, layout->caret_rect(2).x0);
    EXPECT_EQ(layout->caret_rect(1000).x0, layout->caret_rect(text.size()).x0);

    for (size_t boundary : {size_t(0), size_t(1), size_t(2), size_t(4), size_t(5), text.size()}) {
        const Rect caret = layout->caret_rect(boundary);
        EXPECT_EQ(layout->index_at({caret.x0 + 0.5, caret.center().y}), boundary) << boundary;
    }
    EXPECT_EQ(layout->index_at({-20, 5}), 0u);
    EXPECT_EQ(layout->index_at({layout->metrics().width + 50, 5}), text.size());
}

}  // namespace

// ---- fonts warmed off the window thread ----

using Warmth = TextRenderer::Warmth;

bool warmed_within(TextRenderer& renderer, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!renderer.take_warmed_fonts()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct DrawnText {
    std::string text;
    TextStyle style;
    std::optional<double> width;
};

std::vector<Color> pixels_of(TextRenderer& renderer, const DrawnText& drawn, double device_scale) {
    OffscreenFrame frame(220, 60, device_scale);
    frame.draw(
        [&](Scene& s) { renderer.draw_style(s, Affine::translate(3, 2), drawn.text, drawn.style, drawn.width); });
    std::vector<Color> pixels;
    for (int y = 0; y < frame.pixel_height(); ++y)
        for (int x = 0; x < frame.pixel_width(); ++x) pixels.push_back(frame.pixel(x, y));
    return pixels;
}

constexpr double k_device_scale = 1.5;
constexpr float k_text_scale = 1.25f;
const std::vector<FontStyle> k_warmed_fonts = {
    {22, FontWeight::Semibold}, {13.5f, FontWeight::Regular}, {13, FontWeight::Regular}};

TextStyle body_style() {
    TextStyle body = style_of(13.5f);
    body.line_height = 1.4f;
    return body;
}

// A context taken from another thread must lay out and draw every text exactly as the renderer's
// own did, in the fonts made ready there and in others.
void expect_texts_as_in_a_cold_renderer(TextRenderer& renderer) {
    TextStyle title = style_of(22);
    title.weight = FontWeight::Semibold;
    title.max_lines = 1;
    const DrawnText texts[] = {
        {"The first video of the day", title, 120},
        {"Setting up a small lathe, then turning a brass knob — step by step", body_style(), 150},
        {"12K views • 3 days ago", style_of(13), std::nullopt},
        {"Not warmed at all", style_of(9.25f), std::nullopt},
    };
    TextRenderer cold;
    cold.set_scale_factor(k_text_scale);
    for (const DrawnText& drawn : texts) {
        const TextMetrics expected = cold.measure_style(drawn.text, drawn.style, drawn.width);
        const TextMetrics got = renderer.measure_style(drawn.text, drawn.style, drawn.width);
        EXPECT_EQ(got.width, expected.width) << drawn.text;
        EXPECT_EQ(got.height, expected.height) << drawn.text;
        EXPECT_EQ(got.lines, expected.lines) << drawn.text;
        EXPECT_EQ(got.baseline, expected.baseline) << drawn.text;
        EXPECT_EQ(pixels_of(renderer, drawn, k_device_scale), pixels_of(cold, drawn, k_device_scale)) << drawn.text;
    }
}

// Fonts warmed behind the window: the layouts made before the change must stay drawable.
TEST(TextRenderer, TextsInWarmedFontsMeasureAndDrawAsBefore) {
    TextRenderer warmed;
    warmed.set_scale_factor(k_text_scale);
    const auto made_before = warmed.layout("Made before", body_style());
    EXPECT_EQ(warmed.font_warmth(), Warmth::Cold);
    warmed.warm_fonts(k_warmed_fonts, k_device_scale);
    EXPECT_EQ(warmed.font_warmth(), Warmth::Warming);
    ASSERT_TRUE(warmed_within(warmed, std::chrono::seconds(60)));
    EXPECT_EQ(warmed.font_warmth(), Warmth::Warm);

    expect_texts_as_in_a_cold_renderer(warmed);
    OffscreenFrame frame(220, 60, k_device_scale);
    frame.draw([&](Scene& s) { s.draw_text(Affine::translate(3, 2), made_before, Color::black()); });
    EXPECT_TRUE(ui_draw_test::ink_box(frame)) << "a layout made before the fonts were warmed still draws";
}

PangoContext* context_of(const std::shared_ptr<const TextLayout>& layout) {
    return pango_layout_get_context(layout->pango_layout());
}

// The first frame's fonts, loaded side by side while the window opened: a text waits only for
// the warmer loading its font, is set in that warmer's context (texts in other fonts in the
// renderer's own), all as its own context would set them, and the other pages' fonts are still
// warmed after, to serve all.
TEST(TextRenderer, ARendererStartedFromFontsLoadedAheadSetsEachInItsOwnContextAsBefore) {
    const std::vector<FontStyle> first(k_warmed_fonts.begin(), k_warmed_fonts.begin() + 1);
    const std::vector<FontStyle> rest(k_warmed_fonts.begin() + 1, k_warmed_fonts.end());
    std::vector<std::unique_ptr<FontWarmer>> loading;
    loading.push_back(std::make_unique<FontWarmer>(first, k_text_scale, k_device_scale, FontWarmer::Depth::Load));
    loading.push_back(std::make_unique<FontWarmer>(rest, k_text_scale, k_device_scale, FontWarmer::Depth::Load));
    TextRenderer started;
    started.set_scale_factor(k_text_scale);
    started.start_from(std::move(loading));
    EXPECT_EQ(started.fonts_loading(), 2u);
    EXPECT_EQ(started.font_warmth(), Warmth::Cold);

    PangoContext* const own = context_of(started.layout("Not loaded ahead", style_of(9.25f)));
    EXPECT_EQ(started.fonts_loading(), 2u) << "a text in a font no warmer loads waits for none";
    TextStyle title = style_of(22);
    title.weight = FontWeight::Semibold;
    PangoContext* const in_first = context_of(started.layout("Title", title));
    EXPECT_EQ(started.fonts_loading(), 1u) << "a text waits only for the warmer loading its font";
    PangoContext* const in_rest = context_of(started.layout("Body", body_style()));
    EXPECT_EQ(started.fonts_loading(), 0u);
    EXPECT_NE(in_first, in_rest);
    EXPECT_NE(in_first, own);
    EXPECT_NE(in_rest, own);
    EXPECT_EQ(context_of(started.layout("12K views", style_of(13))), in_rest) << "both fonts of one warmer";
    expect_texts_as_in_a_cold_renderer(started);

    started.warm_fonts({{12, FontWeight::Regular}}, k_device_scale);
    EXPECT_EQ(started.font_warmth(), Warmth::Warming);
    ASSERT_TRUE(warmed_within(started, std::chrono::seconds(60)));
    PangoContext* const warmed = context_of(started.layout("Title, later", title));
    EXPECT_NE(warmed, in_first);
    EXPECT_EQ(context_of(started.layout("Not loaded ahead, later", style_of(9.25f))), warmed);
}

// Loaded at another text scale than the renderer's, the fonts are not the sizes it sets its
// texts in: they stay in its own context, and no text waits for them.
TEST(TextRenderer, FontsLoadedAtAnotherTextScaleServeNothing) {
    std::vector<std::unique_ptr<FontWarmer>> loading;
    loading.push_back(std::make_unique<FontWarmer>(k_warmed_fonts, 1.0f, k_device_scale, FontWarmer::Depth::Load));
    TextRenderer started;
    started.set_scale_factor(k_text_scale);
    PangoContext* const own = context_of(started.layout("Before", style_of(9.25f)));
    started.start_from(std::move(loading));
    EXPECT_EQ(context_of(started.layout("Body", body_style())), own);
    EXPECT_EQ(started.fonts_loading(), 1u);
}

TEST(TextRenderer, FontsAreWarmedOnceAndOnlyWhenSomeAreNamed) {
    TextRenderer renderer;
    renderer.warm_fonts({}, 1.0);
    EXPECT_EQ(renderer.font_warmth(), Warmth::Cold);
    EXPECT_FALSE(renderer.take_warmed_fonts());
    renderer.warm_fonts({{14, FontWeight::Regular}}, 1.0);
    ASSERT_TRUE(warmed_within(renderer, std::chrono::seconds(60)));
    renderer.warm_fonts({{15, FontWeight::Bold}}, 1.0);
    EXPECT_EQ(renderer.font_warmth(), Warmth::Warm);
    EXPECT_FALSE(renderer.take_warmed_fonts()) << "the second request starts nothing";
}

// A window closed while its fonts are being warmed: the renderer goes at once, and the thread
// with it, without touching what the renderer held.
TEST(TextRenderer, ARendererEndedWhileWarmingStopsItsThread) {
    std::vector<FontStyle> many;
    for (int i = 0; i < 200; ++i) many.push_back({8 + float(i) * 0.25f, FontWeight::Regular});
    auto renderer = std::make_unique<TextRenderer>();
    (void)renderer->measure_style("Ag", style_of(14));
    renderer->warm_fonts(many, 1.0);
    renderer.reset();
    TextRenderer after;
    EXPECT_GT(after.measure_style("Ag", style_of(14)).width, 0);
}

// The fonts a page's texts were set in: what a list of fonts to warm is checked against.
TEST(TextRenderer, RemembersTheFontsOfItsLayoutsOnceEach) {
    TextRenderer renderer;
    renderer.set_scale_factor(2);
    TextStyle bold = style_of(11);
    bold.weight = FontWeight::Bold;
    (void)renderer.layout("one", style_of(10));
    (void)renderer.layout("two", bold);
    (void)renderer.layout("three", style_of(10), 50);
    EXPECT_EQ(renderer.fonts_used(), (std::vector<FontStyle>{{20, FontWeight::Regular}, {22, FontWeight::Bold}}));
}
