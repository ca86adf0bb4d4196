#include "screens/page_fonts.h"

#include <array>

namespace reko::screens {

namespace {

using mavo_ui::FontStyle;
using mavo_ui::FontWeight;

constexpr FontStyle regular(float size) { return {size, FontWeight::Regular}; }
constexpr FontStyle medium(float size) { return {size, FontWeight::Medium}; }
constexpr FontStyle semibold(float size) { return {size, FontWeight::Semibold}; }

// The first k_first_page_fonts are those of the page the window opens on: the frame around every
// page (top bar, rail, the user's initial) and Home's heading and cards. They are loaded ahead by
// up to three threads, dealt out in turn. The semibold one, from a file of its own, costs about as
// much as two others: its place gives it to the third thread, which loads two fonts, not three.
constexpr size_t k_first_page_fonts = 8;
constexpr std::array k_page_fonts{
    regular(15),
    regular(12),
    regular(11),
    regular(21),
    regular(13),
    semibold(14.4f),
    regular(14.5f),
    regular(12.5f),
    // The watch page (besides 13 and 12.5 above): title, meta line and actions, creator,
    // description, comments, "Up next", the player's time, the creator's initials.
    semibold(22),
    regular(14),
    semibold(15),
    regular(13.5f),
    semibold(17),
    regular(10.5f),
    semibold(13),
    regular(11.5f),
    semibold(16),
    medium(13),
    semibold(19.2f),
    // Other pages' headings, cards and rows, settings, empty states, the creator page, search,
    // creators' initials.
    regular(16.5f),
    regular(18),
    regular(16),
    regular(26),
    regular(20),
    semibold(22.4f),
    semibold(34.4f),
};

}  // namespace

std::span<const FontStyle> page_fonts() { return k_page_fonts; }

std::span<const FontStyle> first_page_fonts() { return std::span(k_page_fonts).first(k_first_page_fonts); }

}  // namespace reko::screens
