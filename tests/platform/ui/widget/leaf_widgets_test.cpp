// Texts measured by the layout engine, icons and the navigation split.

#include <gtest/gtest.h>

#include "platform/ui/widget/icon.h"
#include "platform/ui/widget/nav_split.h"
#include "platform/ui/widget/scrollable.h"
#include "platform/ui/widget/state.h"
#include "platform/ui/widget/text.h"
#include "tests/support/ui/frame_fixture.h"
#include "tests/support/ui/probe_widget.h"

namespace mavo_ui::widget::testing {
namespace {

using nav_split::NavSplit;
using text::Text;

struct LeafFixture : FrameFixture {
    TextRenderer& renderer = text;
};

const std::string k_sentence = "A fairly long title that cannot fit on one line of a narrow card";

// A column of the given width holding one text.
std::unique_ptr<Probe> column_with(float width, std::unique_ptr<Widget> child) {
    auto column = std::make_unique<Probe>("column");
    column->width = width;
    column->height = 300;
    column->layout_dirty = false;
    column->direction = layout::FlexDirection::Column;
    column->align = layout::AlignItems::Start;
    column->add(std::move(child));
    return column;
}

TEST_F(LeafFixture, TextWrapsToTheWidthItIsGiven) {
    auto one_line = std::make_unique<Text>("Short", 14);
    auto* short_text = one_line.get();
    Probe root("root");
    root.width = 400;
    root.height = 300;
    root.add(column_with(400, std::move(one_line)));
    auto narrow_text = std::make_unique<Text>(k_sentence, 14);
    auto* wrapped = narrow_text.get();
    root.add(column_with(120, std::move(narrow_text)));
    frame(root);

    const double line = short_text->bounds().height();
    EXPECT_GT(line, 10);
    EXPECT_LE(wrapped->bounds().width(), 120);
    EXPECT_GT(wrapped->bounds().height(), 2 * line);
    EXPECT_FALSE(wrapped->is_layout_dirty());

    // What is drawn is the wrapped run that was measured.
    Scene scene;
    wrapped->draw(scene, Affine::identity(), renderer, theme, PresenceCtx::empty());
    ASSERT_EQ(scene.texts().size(), 1u);
    EXPECT_EQ(scene.texts()[0]->metrics().height, wrapped->bounds().height());
}

TEST_F(LeafFixture, MaxLinesCutsAWrappedText) {
    auto limited = std::make_unique<Text>(Text(k_sentence, 14).with_max_lines(1));
    auto* shown = limited.get();
    Probe root("root");
    root.width = 400;
    root.height = 300;
    root.add(column_with(120, std::move(limited)));
    frame(root);
    Scene scene;
    shown->draw(scene, Affine::identity(), renderer, theme, PresenceCtx::empty());
    EXPECT_EQ(scene.texts()[0]->metrics().lines, 1u);
}

// A word wider than its box breaks between its characters, so the text can be as narrow as its
// widest character: a long unbroken title never forces its box wider.
TEST_F(LeafFixture, MinContentWidthIsTheWidestCharacter) {
    TextStyle style;
    style.size = 14;
    const double w_width = renderer.measure_style("W", style).width;
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"words", "tiny Supercalifragilistic a W"},
        {"an unbroken hashtag", "#" + std::string(99, 'W')},
        {"a link", "https://example.com/" + std::string(80, 'W') + "?q=" + std::string(20, 'W')},
        {"trailing spaces", "W    "},
    };
    for (const Case& c : cases) {
        Text words(c.content, 14);
        NodeRegistry registry;
        (void)words.build_layout(state.tree(), theme, registry);
        const auto min =
            words.measure({}, {layout::AvailableSpace::min_content(), layout::AvailableSpace::max_content()}, renderer);
        EXPECT_NEAR(min.width, w_width, 1.0) << c.name;
        const auto max =
            words.measure({}, {layout::AvailableSpace::max_content(), layout::AvailableSpace::max_content()}, renderer);
        EXPECT_GE(max.width, min.width) << c.name;
    }
    // A cluster of several characters is not broken: the flag is as wide as its one glyph.
    Text flags("\U0001F1EF\U0001F1F5\U0001F1EF\U0001F1F5", 14);
    NodeRegistry registry;
    (void)flags.build_layout(state.tree(), theme, registry);
    const auto min =
        flags.measure({}, {layout::AvailableSpace::min_content(), layout::AvailableSpace::max_content()}, renderer);
    EXPECT_NEAR(min.width, renderer.measure_style("\U0001F1EF\U0001F1F5", style).width, 1.0);
}

TEST_F(LeafFixture, AnUnbrokenWordWrapsInsideItsBox) {
    auto hashtag = std::make_unique<Text>("#" + std::string(99, 'w'), 14);
    auto* shown = hashtag.get();
    Probe root("root");
    root.width = 400;
    root.height = 300;
    root.add(column_with(120, std::move(hashtag)));
    frame(root);
    EXPECT_LE(shown->bounds().width(), 120);
    Scene scene;
    shown->draw(scene, Affine::identity(), renderer, theme, PresenceCtx::empty());
    ASSERT_EQ(scene.texts().size(), 1u);
    EXPECT_GT(scene.texts()[0]->metrics().lines, 4u);
    EXPECT_LE(scene.texts()[0]->metrics().width, 120 + 1);
}

// A text without a break point, squeezed in a row: sizing passes ask for its narrowest box, but it
// is laid out only unwrapped and at the width it gets, never a character a line.
TEST_F(LeafFixture, ALongTextWithoutBreakPointsIsLaidOutOnlyAtTheWidthItIsDrawnAt) {
    std::string unbroken;
    for (size_t i = 0; unbroken.size() < 3 * 1024; ++i) unbroken += char('a' + i % 26);
    auto long_text = std::make_unique<Text>(unbroken, 14);
    auto* shown = long_text.get();
    Probe root("root");
    root.width = 400;
    root.height = 300;
    auto row = std::make_unique<Probe>("row");
    row->width = 300;
    row->height = 300;
    row->align = layout::AlignItems::Start;
    row->layout_dirty = false;
    row->add(std::move(long_text));
    root.add(std::move(row));

    const size_t built_before = renderer.layouts_built();
    frame(root);
    Scene scene;
    shown->draw(scene, Affine::identity(), renderer, theme, PresenceCtx::empty());
    EXPECT_LE(renderer.layouts_built() - built_before, 2u);

    ASSERT_EQ(scene.texts().size(), 1u);
    const TextLayout& drawn = *scene.texts()[0];
    const double natural = renderer.measure_style(unbroken, shown->style).width;
    EXPECT_LE(shown->bounds().width(), 300);
    EXPECT_LE(drawn.metrics().width, 300 + 1);
    EXPECT_GE(drawn.metrics().lines, uint32_t(natural / 300));
    // Lines broken here leave a character's room at most at their ends.
    EXPECT_LE(drawn.metrics().lines, uint32_t(natural / 300 * 1.05) + 2);
    EXPECT_EQ(drawn.metrics().height, shown->bounds().height());
}

// A text of 32 KiB in a scroll view: a frame lays out the lines in view, not the text's length,
// and shows them as one layout of the whole text would. Scrolled to its end, the text fills in a
// few pieces a frame until it is exactly as high as that layout.
TEST_F(LeafFixture, ALongTextLaysOutOnlyWhatComesIntoView) {
    struct Case {
        const char* name;
        std::string content;
    };
    // Neither text repeats itself: a piece laid out twice would otherwise be found in the
    // renderer's cache, and the work a frame does would not show.
    std::string unbroken;
    for (uint32_t x = 1; unbroken.size() < 32 * 1024;) {
        x = x * 1103515245u + 12345u;
        unbroken += char('a' + (x >> 16) % 26);
    }
    std::string words;
    while (words.size() < 32 * 1024)
        words += "description " + std::to_string(words.size()) + (words.size() % 7 ? " " : "\n");
    const Case cases[] = {{"without a break point", unbroken}, {"words and paragraphs", words}};
    const Rect window{0, 0, 400, 300};
    for (const Case& c : cases) {
        auto offset = std::make_shared<scrollable::ScrollOffset>();
        auto long_text = std::make_unique<Text>(c.content, 14);
        Text* shown = long_text.get();
        scrollable::Scrollable view =
            scrollable::Scrollable::with_child(std::move(long_text), {}).with_persisted_offset(offset);
        // One frame as the window runs it: a solve when something asks for one, then drawing.
        const auto show = [&] {
            if (view.layout_needs_measure()) {
                EXPECT_TRUE(state.compute());
            }
            state.apply(view);
            Scene scene;
            view.draw(scene, Affine::identity(), renderer, theme, PresenceCtx::with_visible(window));
            view.mark_drawn();
            return scene;
        };

        const size_t before = renderer.bytes_laid_out();
        frame(view);
        const Scene first = show();
        EXPECT_LE(renderer.bytes_laid_out() - before, 3 * TextRenderer::k_piece_bytes) << c.name;

        const auto whole = renderer.layout(shown->content(), shown->style, shown->bounds().width());
        ASSERT_FALSE(first.texts().empty()) << c.name;
        const TextLayout& top_piece = *first.texts().front();
        ASSERT_LE(top_piece.lines().size(), whole->lines().size()) << c.name;
        for (size_t i = 0; i < top_piece.lines().size(); ++i) {
            EXPECT_EQ(top_piece.line_start(i), whole->line_start(i)) << c.name << ", line " << i;
            EXPECT_EQ(top_piece.lines()[i].top, whole->lines()[i].top) << c.name << ", line " << i;
        }

        offset->y = 1.0e9f;
        const TextLayout* last_piece = nullptr;
        for (int frames = 0; frames < 64 && (frames == 0 || view.layout_needs_measure()); ++frames) {
            const size_t laid_before = renderer.bytes_laid_out();
            const Scene scene = show();
            EXPECT_LE(renderer.bytes_laid_out() - laid_before, 7 * TextRenderer::k_piece_bytes) << c.name;
            if (!scene.texts().empty()) last_piece = scene.texts().back().get();
        }
        EXPECT_FALSE(view.layout_needs_measure()) << c.name << ": the text never settled";
        EXPECT_NEAR(shown->bounds().height(), whole->metrics().height, 0.5) << c.name;
        ASSERT_NE(last_piece, nullptr) << c.name;
        // The last line drawn is the whole layout's last line.
        EXPECT_EQ(last_piece->shown_length() - last_piece->line_start(last_piece->lines().size() - 1),
                  shown->content().size() - whole->line_start(whole->lines().size() - 1))
            << c.name;
    }
}

// At its narrowest a text is as high as its unwrapped lines say, without being laid out there.
TEST_F(LeafFixture, MinContentHeightIsToldFromTheUnwrappedLines) {
    TextStyle style;
    style.size = 14;
    const double line = renderer.measure_style("W", style).height;
    struct Case {
        const char* name;
        std::string content;
        uint32_t max_lines;
        double lines_at_least;
    };
    const Case cases[] = {
        {"one cluster", "W", 0, 1},
        {"an unbroken run", std::string(40, 'W'), 0, 40},
        {"two paragraphs", std::string(10, 'W') + "\n" + std::string(10, 'W'), 0, 20},
        {"a line limit", std::string(40, 'W'), 2, 2},
    };
    for (const Case& c : cases) {
        Text words = Text(c.content, 14).with_max_lines(c.max_lines);
        NodeRegistry registry;
        (void)words.build_layout(state.tree(), theme, registry);
        const size_t built_before = renderer.layouts_built();
        const auto min =
            words.measure({}, {layout::AvailableSpace::min_content(), layout::AvailableSpace::max_content()}, renderer);
        EXPECT_LE(renderer.layouts_built() - built_before, 1u) << c.name;
        EXPECT_GE(min.height, c.lines_at_least * line - 1) << c.name;
        EXPECT_LE(min.height, (c.lines_at_least + 1) * line) << c.name;
    }
}

TEST_F(LeafFixture, TextFollowsTheThemeTextScale) {
    auto measure_at = [&](float scale) {
        Text words("Scaled", 14);
        NodeRegistry registry;
        (void)words.build_layout(state.tree(), theme.with_text_scale(scale), registry);
        return words.measure({}, {layout::AvailableSpace::max_content(), layout::AvailableSpace::max_content()},
                             renderer);
    };
    const auto normal = measure_at(1);
    const auto large = measure_at(2);
    EXPECT_NEAR(large.width, 2 * normal.width, 1.0);
    EXPECT_NEAR(large.height, 2 * normal.height, 2.0);
}

TEST_F(LeafFixture, TextUsesItsOwnColourOrTheThemes) {
    for (std::optional<Color> own : {std::optional<Color>{}, std::optional<Color>{Color::rgb8(1, 2, 3)}}) {
        Text words("Hello", 12);
        words.color = own;
        frame(words);
        Scene scene;
        words.draw(scene, Affine::identity(), renderer, theme, PresenceCtx::empty());
        ASSERT_EQ(scene.items().size(), 1u);
        EXPECT_EQ(scene.items()[0].color, own.value_or(theme.text));
    }
}

TEST_F(LeafFixture, TextFromOutsideIsBoundedAndCannotReorderItsSurroundings) {
    Text spoof("Trusted channel \u202Eelif.exe", 14);
    EXPECT_EQ(spoof.content(), "Trusted channel elif.exe");
    Text huge(std::string(1 << 20, 'x'), 14);
    EXPECT_LT(huge.content().size(), size_t(64 * 1024));
    EXPECT_TRUE(huge.content().ends_with("…"));
}

// Control characters would be drawn as boxes: they are dropped; line breaks and tabs stay.
TEST_F(LeafFixture, TextFromOutsideShowsNoControlCharacters) {
    struct Case {
        std::string given;
        std::string shown;
    };
    const Case cases[] = {
        {std::string("nul\0in the middle", 18), "nulin the middle"},
        {"bell\x07 and escape\x1B[31mred\x1B[0m", "bell and escapered"},
        {"delete\x7F and next line\u0085 (C1)", "delete and next line (C1)"},
        {"two\r\nlines\tand a tab", "two\nlines\tand a tab"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.given, 14).content(), c.shown) << c.shown;
}

// A name from outside cannot start a second line in a field of one, nor a title lines beyond its
// limit: a limited text is one paragraph. Without a limit the breaks stay, a lone CR among them.
TEST_F(LeafFixture, ALimitedTextIsOneParagraph) {
    struct Case {
        std::string given;
        uint32_t max_lines;
        std::string shown;
    };
    const Case cases[] = {
        {"Creator\u2028Second", 1, "Creator Second"},
        {"Creator\u2029Second", 1, "Creator Second"},
        {"Creator\r\nSecond", 1, "Creator Second"},
        {"Creator\nSecond", 1, "Creator Second"},
        {"Creator\rSecond", 1, "Creator Second"},
        {"one\ntwo\u2028three\rfour", 2, "one two three four"},
        {"one\ntwo\rthree\r\nfour", 0, "one\ntwo\nthree\nfour"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.given, 14).with_max_lines(c.max_lines).content(), c.shown) << c.given << " / " << c.max_lines;
}

TEST_F(LeafFixture, TextThatDoesNotFitItsBoxIsClippedToIt) {
    // A box only one line high holding a text that needs several.
    auto box = std::make_unique<Probe>("box");
    box->width = 120;
    box->height = 20;
    box->layout_dirty = false;
    box->direction = layout::FlexDirection::Row;
    box->align = layout::AlignItems::Stretch;
    auto words = std::make_unique<Text>(k_sentence, 14);
    auto* shown = words.get();
    box->add(std::move(words));
    Probe root("root");
    root.width = 400;
    root.height = 300;
    root.add(std::move(box));
    frame(root);

    Scene scene;
    shown->draw(scene, Affine::identity(), renderer, theme, PresenceCtx::empty());
    ASSERT_EQ(scene.texts().size(), 1u);
    ASSERT_GT(scene.texts()[0]->metrics().height, shown->bounds().height() + 1) << "the fixture must overflow";
    ASSERT_EQ(scene.items().size(), 3u);
    EXPECT_EQ(scene.items()[0].kind, Scene::Kind::PushClip);
    EXPECT_EQ(scene.items()[0].bounds, shown->bounds());
    EXPECT_EQ(scene.items()[2].kind, Scene::Kind::PopClip);
}

TEST_F(LeafFixture, IconKeepsItsSquareInACrowdedRow) {
    Probe row("row");
    row.width = 30;
    row.height = 20;
    auto icon = std::make_unique<icon::IconWidget>(mavo_ui::icon::Glyph::Search, 18, Color::white());
    auto* glyph = icon.get();
    row.add(std::move(icon)).add(std::make_unique<Text>(k_sentence, 14));
    frame(row);
    EXPECT_EQ(glyph->bounds().width(), 18);
    EXPECT_EQ(glyph->bounds().height(), 18);
    EXPECT_EQ(glyph->stroke_width, 1.5);
    EXPECT_EQ(glyph->style, 3);
    Scene scene;
    glyph->draw(scene, Affine::identity(), renderer, theme, PresenceCtx::empty());
    EXPECT_FALSE(scene.items().empty());
}

struct SplitCase {
    const char* name;
    bool open;
    float fraction;
    double rail_width;
};

TEST_F(LeafFixture, SplitGivesTheRailItsOpenShareAndTheContentTheRest) {
    const SplitCase cases[] = {
        {"open", true, 1, 86},
        {"half open", true, 0.5f, 43},
        {"closed", false, 1, 0},
        {"open at fraction 0", true, 0, 0},
    };
    for (const auto& c : cases) {
        auto log = new_log();
        auto rail = std::make_unique<Probe>("rail", log);
        rail->layout_dirty = false;
        auto content = std::make_unique<Probe>("content", log);
        content->layout_dirty = false;
        Probe* rail_ptr = rail.get();
        Probe* content_ptr = content.get();
        NavSplit split(std::move(rail), std::move(content));
        split.rail_width = 86;
        split.open = c.open;
        split.open_fraction = c.fraction;
        frame(split);
        EXPECT_EQ(split.bounds(), (Rect{0, 0, 400, 300})) << c.name;
        EXPECT_EQ(content_ptr->bounds().x0, c.rail_width) << c.name;
        EXPECT_FALSE(split.layout_needs_measure()) << c.name;

        Scene scene;
        split.draw(scene, Affine::identity(), renderer, theme, PresenceCtx::empty());
        EventCtx ctx;
        state.handle_event(split, PointerMoved{{5, 5}}, {}, ctx);
        const bool rail_seen = std::count(log->begin(), log->end(), "rail:draw") == 1 &&
                               std::count(log->begin(), log->end(), "rail:move") == 1;
        EXPECT_EQ(rail_seen, c.rail_width > 0) << c.name;
        EXPECT_EQ(std::count(log->begin(), log->end(), "content:move"), 1) << c.name;
        if (c.rail_width > 0) {
            EXPECT_EQ(rail_ptr->bounds().width(), 10) << "the rail keeps its own width inside its slot";
        }
    }
}

}  // namespace
}  // namespace mavo_ui::widget::testing
