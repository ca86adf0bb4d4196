/*
 * Wraps a page's column in a full-width holder before making it scrollable, so the column keeps
 * its gap.
 */
#include "screens/stacked_page.h"

namespace reko::screens {

Scrollable stacked_scroll_page(Flex column) {
    Flex holder = Flex::column();
    holder.width = FlexSize::Fill{};
    return scroll_page(std::move(holder).child(std::move(column)));
}

}  // namespace reko::screens
