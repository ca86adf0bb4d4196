/*
 * Provides shared layout test helpers: short constructors for styles, a fake text measure, and
 * TreeFixture, which owns one LayoutTree and wraps node creation, solving and layout lookup in
 * gtest checks. Tests build leaves and parents bottom-up with leaf, text and node, call solve on a
 * root, then read results with at and compare them to within 0.01 px through expect_box.
 */
#pragma once
// Small helpers to build layout trees by hand in tests.

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/layout/layout_tree.h"

namespace mavo_ui::layout::testing {

inline Dimension px(float v) { return Dimension::px(v); }
inline Dimension pct(float fraction) { return Dimension::percent(fraction); }

inline Style sized(float width, float height) {
    Style s;
    s.size = {px(width), px(height)};
    return s;
}

inline Style row() { return Style{}; }

inline Style column() {
    Style s;
    s.flex_direction = FlexDirection::Column;
    return s;
}

// A paragraph of equal words: wraps to as many words per line as the width allows.
struct FakeText {
    int words = 5;
    float word_width = 60;
    float line_height = 20;
    int* calls = nullptr;

    // Picks the width first. A known width wins; otherwise definite room is clamped between one
    // word and the whole line, min-content gives one word, and any other room gives the unwrapped
    // line. Height is then whole lines at that width; for example, five 60 px words at 130 px fit
    // two per line, giving three lines and 60 px.
    Size<float> operator()(Size<std::optional<float>> known, Size<AvailableSpace> available) const {
        // Counting calls lets tests check that cached answers skip the measure.
        if (calls) ++*calls;
        const float widest = float(words) * word_width;
        float width;
        if (known.width)
            width = *known.width;
        else if (available.width.is_definite())
            width = std::min(widest, std::max(word_width, available.width.value));
        else if (available.width.kind == AvailableSpace::Kind::MinContent)
            width = word_width;
        else
            width = widest;
        // Keeps at least one word per line, so a width narrower than one word still wraps one word
        // to a line.
        const int per_line = std::max(1, int(std::floor(width / word_width)));
        const int lines = (words + per_line - 1) / per_line;
        return {width, known.height.value_or(float(lines) * line_height)};
    }
};

// Test names for tables whose cases carry a `name`.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string out;
    // gtest parameter names may hold only letters, digits and underscores, so every other
    // character becomes '_': "1000 px" gives 1000_px.
    for (char c : std::string(info.param.name)) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

struct Box {
    float x, y, width, height;
};

class TreeFixture : public ::testing::Test {
protected:
    NodeId leaf(Style style) { return tree.new_leaf(std::move(style)); }

    NodeId text(FakeText fake, Style style = {}) {
        NodeId id = tree.new_leaf(std::move(style));
        // Attaches the functor as the leaf's measure; a refusal is recorded as a failure, but the
        // id is still returned.
        EXPECT_TRUE(tree.set_measure(id, fake));
        return id;
    }

    NodeId node(Style style, std::initializer_list<NodeId> children) {
        auto id = tree.new_with_children(std::move(style), std::span(children.begin(), children.size()));
        EXPECT_TRUE(id) << id.error();
        return *id;
    }

    // Offers the root definite room of the given size; an error from the tree fails the test with
    // its message.
    void solve(NodeId root, float width, float height) {
        auto ok = tree.compute_layout(root, {AvailableSpace::definite(width), AvailableSpace::definite(height)});
        ASSERT_TRUE(ok) << ok.error();
    }

    Layout at(NodeId id) {
        auto l = tree.layout(id);
        EXPECT_TRUE(l);
        // A missing layout fails the test and yields a default Layout, so later checks report
        // values instead of reading an empty result.
        return l ? *l : Layout{};
    }

    static void expect_box(const Layout& l, Box want, const std::string& what) {
        constexpr float eps = 0.01f;
        EXPECT_NEAR(l.location.x, want.x, eps) << what << " x";
        EXPECT_NEAR(l.location.y, want.y, eps) << what << " y";
        EXPECT_NEAR(l.size.width, want.width, eps) << what << " width";
        EXPECT_NEAR(l.size.height, want.height, eps) << what << " height";
    }

    LayoutTree tree;
};

}  // namespace mavo_ui::layout::testing
