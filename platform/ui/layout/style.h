#pragma once
// The style of one layout node: the subset of CSS box, flexbox and grid properties the toolkit
// lays out. Defaults are the CSS initial values, except where a comment says otherwise.

#include <cstdint>
#include <optional>

#include "platform/ui/layout/geometry.h"

namespace mavo_ui::layout {

enum class Display : std::uint8_t { Flex, Block, Grid, None };

// Absolute boxes leave the flow and are placed by their insets in the parent's padding box.
enum class Position : std::uint8_t { Relative, Absolute };

enum class FlexDirection : std::uint8_t { Row, Column };

enum class FlexWrap : std::uint8_t { NoWrap, Wrap };

// align-items: flex-start, flex-end, center, stretch. Stretch is also what CSS's initial
// value "normal" does for flex and grid items.
enum class AlignItems : std::uint8_t { Start, End, Center, Stretch };

// justify-content: flex-start, flex-end, center, space-between.
enum class JustifyContent : std::uint8_t { Start, End, Center, SpaceBetween };

// Hidden makes the box a scroll container: its content may reach past it (see
// Layout::content_size) and, as a flex or grid item, its automatic minimum size is 0.
enum class Overflow : std::uint8_t { Visible, Hidden };

// grid-template-columns: repeat(auto-fill, minmax(min_width px, 1fr)).
struct AutoFillColumns {
    float min_width = 0;

    bool operator==(const AutoFillColumns&) const = default;
};

struct Style {
    Display display = Display::Flex;
    Position position = Position::Relative;
    Edges<Dimension> inset;  // left, right, top, bottom; only absolute boxes read them

    Size<Dimension> size;
    Size<Dimension> min_size;
    Size<Dimension> max_size;
    Edges<float> padding;
    Size<float> gap;  // width: between columns, height: between rows
    Size<Overflow> overflow;

    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    float flex_grow = 0;
    float flex_shrink = 1;
    Dimension flex_basis;
    AlignItems align_items = AlignItems::Stretch;
    JustifyContent justify_content = JustifyContent::Start;

    // Grid containers only; without it every item gets its own row in one auto column.
    // Rows are always implicit and auto-sized.
    std::optional<AutoFillColumns> grid_columns;

    bool operator==(const Style&) const = default;
};

}  // namespace mavo_ui::layout
