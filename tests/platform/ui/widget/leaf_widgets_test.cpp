// Texts measured by the layout engine, icons and the navigation split.

#include <gtest/gtest.h>

#include "platform/ui/widget/icon.h"
#include "platform/ui/widget/nav_split.h"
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

TEST_F(LeafFixture, MinContentWidthIsTheWidestWord) {
    Text words("tiny Supercalifragilistic a", 14);
    NodeRegistry registry;
    (void)words.build_layout(state.tree(), theme, registry);
    const auto min = words.measure({}, {layout::AvailableSpace::min_content(), layout::AvailableSpace::max_content()},
                                   renderer);
    TextStyle style;
    style.size = 14;
    const double longest = renderer.measure_style("Supercalifragilistic", style).width;
    EXPECT_NEAR(min.width, longest, 1.0);
    const auto max = words.measure({}, {layout::AvailableSpace::max_content(), layout::AvailableSpace::max_content()},
                                   renderer);
    EXPECT_GT(max.width, min.width + 20);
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
    EXPECT_EQ(spoof.content, "Trusted channel elif.exe");
    Text huge(std::string(1 << 20, 'x'), 14);
    EXPECT_LT(huge.content.size(), size_t(64 * 1024));
    EXPECT_TRUE(huge.content.ends_with("…"));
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
    auto icon = std::make_unique<icon::IconWidget>(mavo_ui::icon::k_search, 18, Color::white());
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
