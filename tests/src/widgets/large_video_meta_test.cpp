#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/draw/text_renderer.h"
#include "tests/support/ui/screen_harness.h"
#include "widgets/flex.h"
#include "widgets/large_video_meta.h"

namespace {

using mavo_ui::layout::AvailableSpace;
using mavo_ui::layout::Size;
using reko::testing::Window;
using reko::widgets::Flex;
using reko::widgets::FlexSize;
using reko::widgets::LargeVideoMeta;
namespace ui = mavo_ui::widget;

const std::string k_title = "A rather long title about building a small bookshelf from reclaimed oak boards";

// Builds the meta's node so that it takes the theme's text scale.
void build_at_scale(LargeVideoMeta& meta, float scale) {
    ui::LayoutTree tree;
    ui::NodeRegistry registry;
    meta.build_layout(tree, ui::Theme::dark().with_text_scale(scale), registry);
}

double line_height(mavo_ui::TextRenderer& text, const std::string& line, float size, double width) {
    mavo_ui::TextStyle style;
    style.size = size;
    style.line_height = 1.25f;
    return text.measure_style(line, style, width).height;
}

TEST(LargeVideoMeta, MetaLinesStartNoNewLineFromANameFromOutside) {
    LargeVideoMeta meta("Title", "Creator\u2028second\r\nthird\u2029", "1K views\n• today");
    EXPECT_EQ(meta.second_line(), "Creator second third ");
    EXPECT_EQ(meta.third_line(), "1K views • today");
}

TEST(LargeVideoMeta, WidthFromTheRoomOffered) {
    mavo_ui::TextRenderer text;
    LargeVideoMeta meta("Title", "Channel", "1K views");
    struct Case {
        std::string name;
        Size<std::optional<float>> known;
        Size<AvailableSpace> available;
        float width;
    };
    const std::vector<Case> cases = {
        {"max-content", {}, {AvailableSpace::max_content(), AvailableSpace::max_content()}, 900},
        {"min-content", {}, {AvailableSpace::min_content(), AvailableSpace::max_content()}, 1},
        {"definite", {}, {AvailableSpace::definite(320), AvailableSpace::max_content()}, 320},
        {"known zero", {0.0f, std::nullopt}, {AvailableSpace::definite(320), AvailableSpace::max_content()}, 1},
        {"known", {250.0f, std::nullopt}, {AvailableSpace::definite(320), AvailableSpace::max_content()}, 250},
    };
    for (const Case& c : cases) EXPECT_EQ(meta.measure(c.known, c.available, text).width, c.width) << c.name;
}

TEST(LargeVideoMeta, GapsGrowWithTheTextScale) {
    mavo_ui::TextRenderer text;
    struct Case {
        float scale;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {1.5f, {k_title, "Oak & Iron Workshop", "12K views • 2 days ago"}},
        {1.0f, {"", "", ""}},
        {2.0f, {"", "", ""}},
    };
    for (const Case& c : cases) {
        LargeVideoMeta meta(c.lines[0], c.lines[1], c.lines[2]);
        build_at_scale(meta, c.scale);
        const double width = 300;
        const auto size =
            meta.measure({}, {AvailableSpace::definite(float(width)), AvailableSpace::max_content()}, text);

        const float t = c.scale;
        const double h1 = line_height(text, c.lines[0], 14.5f * t, width);
        const double h2 = line_height(text, c.lines[1], 12.5f * t, width);
        const double h3 = line_height(text, c.lines[2], 12.5f * t, width);
        EXPECT_NEAR(meta.second_line_offset() - h1, 12 * t, 1e-3) << t;
        EXPECT_NEAR(meta.third_line_offset() - meta.second_line_offset() - h2, 8 * t, 1e-3) << t;
        EXPECT_NEAR(size.height - meta.third_line_offset() - h3, 18 * t, 1e-3) << t;
        EXPECT_NEAR(size.height, 38 * t + h1 + h2 + h3, 1e-3) << t;
    }
}

TEST(LargeVideoMeta, CardGrowsWithTheWrappedTitle) {
    auto laid_out_height = [](float width) {
        Window window(1000, 800, ui::Theme::dark().with_text_scale(1.5f));
        Flex card = Flex::column();
        card.width = FlexSize::Px{width};
        card = std::move(card).child(LargeVideoMeta(k_title, "Oak & Iron Workshop", "12K views • 2 days ago"));
        Flex root = Flex::column().child(std::move(card));
        window.layout(root);
        const auto& meta = static_cast<const LargeVideoMeta&>(*root.children()[0]->children()[0]);
        EXPECT_FLOAT_EQ(float(meta.bounds().height()), meta.height());
        EXPECT_EQ(meta.bounds().width(), width);
        return meta.bounds().height();
    };
    EXPECT_GT(laid_out_height(160), laid_out_height(900));
}

}  // namespace
