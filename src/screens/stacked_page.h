#pragma once
// The scroll view of a page whose column spaces its sections with a gap.

#include "screens/frame.h"

namespace reko::screens {

// `scroll_page` turns the column it is given into a block, and a block stacks its children
// without the column's gap; the column goes inside that block instead, so the gap holds.
Scrollable stacked_scroll_page(Flex column);

}  // namespace reko::screens
