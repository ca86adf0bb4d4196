/*
 * Checks that InputTranslator turns SDL keyboard, text, mouse, wheel and window-leave events into
 * widget InputEvents, and that it tracks the pointer. Small builders make zeroed SDL_Events with
 * only the fields each case needs. describe flattens each InputEvent to a short string, so a whole
 * output sequence can be compared in one assertion. Every case runs through a fresh translator at
 * scale 2.0, so state carried between events, such as text following a key press or a repeated
 * position, shows up within one case only.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/ui/launch/input.h"

namespace {

using mavo_ui::Point;
using mavo_ui::launch::InputEvent;
using mavo_ui::launch::InputTranslator;
using namespace mavo_ui::widget;

// The repeat flag becomes SDL's 0 or 1, and mod takes KMOD_ bits, which may be combined.
SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// strncpy copies at most one byte less than the buffer, and the zeroed event keeps the final byte
// as the terminator, so over-long input is cut rather than left unterminated.
SDL_Event text(const char* typed) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, typed, sizeof e.text.text - 1);
    return e;
}

SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// Only the precise fields are set, so the translator is expected to read those; a touchpad
// fraction such as -0.25 survives.
SDL_Event wheel(float x, float y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = x;
    e.wheel.preciseY = y;
    e.wheel.direction = direction;
    return e;
}

// A window event whose kind is LEAVE, which stands for the pointer leaving the window.
SDL_Event leave() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_LEAVE;
    return e;
}

// A compact rendering of the widget events, for comparing whole sequences.
std::string describe(const InputEvent& in) {
    // The letters always come in the order C, A, S, so ctrl with shift reads "CS+".
    std::string mods =
        std::string(in.modifiers.ctrl ? "C" : "") + (in.modifiers.alt ? "A" : "") + (in.modifiers.shift ? "S" : "");
    if (!mods.empty()) mods = mods + "+";
    if (const auto* k = std::get_if<KeyEvent>(&in.event)) {
        std::string name =
            k->text() ? "text:" + *k->text() : "named:" + std::to_string(int(std::get<NamedKey>(k->key)));
        return mods + name + (k->pressed() ? " down" : " up") + (k->repeat ? " repeat" : "");
    }
    if (const auto* m = std::get_if<PointerMoved>(&in.event))
        return "move " + std::to_string(int(m->position.x)) + "," + std::to_string(int(m->position.y));
    if (const auto* b = std::get_if<PointerButton>(&in.event))
        return "button " + std::to_string(b->button) + (b->state == ButtonState::Pressed ? " down" : " up");
    // Anything that is not a key, move or button is taken to be a Wheel; std::get throws if it is
    // not.
    const auto& w = std::get<Wheel>(in.event);
    return fmt::format("wheel {:g},{:g}", w.dx + 0.0f, w.dy + 0.0f);  // no "-0"
}

// Builds the same "named:N" form that describe produces, so expectations need no raw enum numbers.
std::string named(NamedKey k) { return "named:" + std::to_string(int(k)); }

// Positions come out doubled by the 2.0 scale: motion(10, 20) gives "move 20,40". Buttons are
// numbered left 0, right 1, middle 2. A wheel notch gives three lines, with both axes negated
// unless the wheel is flipped: wheel(2, 0) gives "wheel -6,0".
TEST(InputTranslator, TurnsSdlEventsIntoWidgetEvents) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"enter", {key(SDL_KEYDOWN, SDLK_RETURN)}, {named(NamedKey::Enter) + " down"}},
        {"keypad enter", {key(SDL_KEYDOWN, SDLK_KP_ENTER)}, {named(NamedKey::Enter) + " down"}},
        {"escape released while repeating",
         {key(SDL_KEYUP, SDLK_ESCAPE, 0, true)},
         {named(NamedKey::Escape) + " up repeat"}},
        {"alt and left arrow", {key(SDL_KEYDOWN, SDLK_LEFT, KMOD_LALT)}, {"A+" + named(NamedKey::ArrowLeft) + " down"}},
        {"browser back", {key(SDL_KEYDOWN, SDLK_AC_BACK)}, {named(NamedKey::BrowserBack) + " down"}},
        // A letter types through the text event that follows it, never twice.
        {"letter", {key(SDL_KEYDOWN, SDLK_k), text("k"), key(SDL_KEYUP, SDLK_k)}, {"text:k down"}},
        {"control chord", {key(SDL_KEYDOWN, SDLK_k, KMOD_LCTRL)}, {"C+text:k down"}},
        {"control chord held", {key(SDL_KEYDOWN, SDLK_k, KMOD_RCTRL | KMOD_LSHIFT, true)}, {"CS+text:k down repeat"}},
        {"space arrives once", {key(SDL_KEYDOWN, SDLK_SPACE), text(" ")}, {named(NamedKey::Space) + " down"}},
        {"input method commit", {text("日本")}, {"text:日本 down"}},
        {"text with a space inside", {text("a b")}, {"text:a b down"}},
        {"broken UTF-8 is mended", {text("\xff")}, {"text:\xEF\xBF\xBD down"}},
        {"unnamed key alone", {key(SDL_KEYDOWN, SDLK_F5)}, {}},
        {"motion", {motion(10, 20)}, {"move 20,40"}},
        {"motion to the same place", {motion(10, 20), motion(10, 20)}, {"move 20,40"}},
        {"click where the pointer is",
         {motion(10, 20), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20),
          button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 20)},
         {"move 20,40", "button 0 down", "button 0 up"}},
        {"click without motion first",
         {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 6)},
         {"move 10,12", "button 0 down"}},
        {"right and middle buttons",
         {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 1)},
         {"move 2,2", "button 1 down", "button 2 down"}},
        // A notch is three lines; a touchpad's part of a notch is its part of them.
        {"wheel towards the user scrolls to the end", {wheel(0, -1)}, {"wheel 0,-3"}},
        {"wheel right", {wheel(2, 0)}, {"wheel -6,0"}},
        {"flipped wheel", {wheel(0, 1, SDL_MOUSEWHEEL_FLIPPED)}, {"wheel 0,-3"}},
        {"touchpad glide", {wheel(0, -0.25f)}, {"wheel 0,-0.75"}},
        {"still wheel", {wheel(0, 0)}, {}},
        {"leaving ends hover", {motion(1, 1), leave(), motion(1, 1)}, {"move 2,2", "move -1,-1", "move 2,2"}},
    };
    // A new translator for each case keeps one case's pointer position or pending key from leaking
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputTranslator translator;
        std::vector<InputEvent> out;
        // All events of a case go into one output vector in order. This lets a case show an event
        // being swallowed, such as a text event after its key, or a second motion to the same
        // place.
        for (const SDL_Event& e : c.in) translator.translate(e, 2.0, out);
        std::vector<std::string> got;
        for (const auto& e : out) got.push_back(describe(e));
        EXPECT_EQ(got, c.out);
    }
}

// Unlike the events, pointer(2.0) answers in SDL's own coordinates: motion(30, 40) gives (30, 40).
// It is empty before any motion and again after the pointer leaves.
TEST(InputTranslator, KnowsWhereThePointerIsInLogicalPixels) {
    InputTranslator translator;
    std::vector<InputEvent> out;
    EXPECT_FALSE(translator.pointer(2.0));
    translator.translate(motion(30, 40), 2.0, out);
    EXPECT_EQ(translator.pointer(2.0), (Point{30, 40}));
    translator.translate(leave(), 2.0, out);
    EXPECT_FALSE(translator.pointer(2.0));
}

}  // namespace
