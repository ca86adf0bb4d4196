// Typing into text fields whose text lives outside the widget, and the keyboard focus that
// carries over when the view is rebuilt.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/ui/widget/local_state.h"
#include "platform/ui/widget/state.h"
#include "platform/ui/widget/text_input.h"
#include "tests/support/ui/frame_fixture.h"
#include "tests/support/ui/probe_widget.h"

namespace mavo_ui::widget::testing {
namespace {

using text_input::SharedTextBuffer;
using text_input::TextBuffer;
using text_input::TextInput;

// Builds a key event carrying typed text; named below builds one carrying a named key instead.
KeyEvent typed(std::string text) { return KeyEvent{std::move(text)}; }
KeyEvent named(NamedKey key) { return KeyEvent{key}; }

struct FieldFixture : FrameFixture {
    // Every field test runs in a 300 × 100 window.
    FieldFixture() : FrameFixture(300, 100) {}

    // The move comes first so the press lands where the pointer now is; press and release then
    // happen at the same spot.
    void click(Widget& root, Point at) {
        send(root, PointerMoved{at});
        send(root, PointerButton{0, ButtonState::Pressed});
        send(root, PointerButton{0, ButtonState::Released});
    }
};

TEST_F(FieldFixture, TypingPublishesIntoTheSharedCell) {
    LocalState cell = local_state::create("");
    TextInput field = TextInput::from_state(cell);
    frame(field);
    // A click into the field is what focuses it; unfocused fields leave keys unconsumed, as the
    // next test shows.
    click(field, {20, 10});
    ASSERT_TRUE(field.is_focused());

    struct Step {
        Event event;
        Modifiers modifiers;
        std::string want;
        bool consumed;
    };
    // want is the cell's text after each step. The two ArrowLefts step back over o and n, so
    // Backspace removes the multi-byte letter before them, all its bytes at once. Ctrl+K and Enter
    // are left unconsumed for others to handle. In the last step the line break and the tab turn
    // into spaces and the control byte is dropped.
    const Step steps[] = {
        {typed("jazz"), {}, "jazz", true},
        {named(NamedKey::Space), {}, "jazz ", true},
        {typed("pi\xC3\xA1no"), {}, "jazz pi\xC3\xA1no", true},
        {named(NamedKey::ArrowLeft), {}, "jazz pi\xC3\xA1no", true},
        {named(NamedKey::ArrowLeft), {}, "jazz pi\xC3\xA1no", true},
        {named(NamedKey::Backspace), {}, "jazz pino", true},
        {named(NamedKey::End), {}, "jazz pino", true},
        {typed("k"), {.ctrl = true}, "jazz pino", false},
        {named(NamedKey::Enter), {}, "jazz pino", false},
        {typed("a\nb\tc\x01"), {}, "jazz pinoa b c", true},
    };
    // The expected generation rises by one per changed step, so a bump on an unchanged step would
    // show up as a mismatch at the next change.
    uint64_t generation = local_state::generation(*cell);
    for (const auto& step : steps) {
        const std::string before = local_state::get(*cell);
        EXPECT_EQ(send(field, step.event, 1.0, step.modifiers), step.consumed) << step.want;
        EXPECT_EQ(local_state::get(*cell), step.want);
        if (step.want != before) {
            EXPECT_EQ(local_state::generation(*cell), ++generation) << step.want;
        }
    }
}

TEST_F(FieldFixture, UnfocusedFieldIgnoresKeysAndAPressOutsideBlursIt) {
    LocalState cell = local_state::create("abc");
    Probe root("root");
    root.width = 300;
    root.height = 100;
    // The probe beside comes first, which puts the field at x 10, as the assert checks.
    root.add(std::make_unique<Probe>("beside")).add(std::make_unique<TextInput>(TextInput::from_state(cell)));
    auto& field = static_cast<TextInput&>(*root.kids[1]);
    frame(root);
    ASSERT_EQ(field.bounds().x0, 10);
    // No focus yet, so the key is neither consumed nor applied to the cell.
    EXPECT_FALSE(send(root, typed("x")));
    EXPECT_EQ(local_state::get(*cell), "abc");

    click(root, {20, 10});
    EXPECT_TRUE(field.is_focused());
    // {5, 5} falls on the probe beside the field, and a press there takes the focus away.
    click(root, {5, 5});
    EXPECT_FALSE(field.is_focused());
    EXPECT_FALSE(send(root, typed("x")));
}

TEST_F(FieldFixture, TextReplacedElsewhereMovesTheCursorToItsEnd) {
    LocalState cell = local_state::create("old");
    TextInput field = TextInput::from_state(cell);
    frame(field);
    click(field, {10, 10});
    // The caret is put at 0 so the test can see whether it moves later.
    send(field, named(NamedKey::Home));
    ASSERT_EQ(field.cursor(), 0u);

    (void)local_state::publish(*cell, "replaced");
    // Text published from outside puts the caret at its end, so the ! is appended instead of going
    // in at 0.
    send(field, typed("!"));
    EXPECT_EQ(local_state::get(*cell), "replaced!");
}

TEST_F(FieldFixture, AFieldBuiltAgainGoesOnWithTheCaretAndSelection) {
    // The page is rebuilt when an answer arrives; the field in the new page must not move the
    // caret the user placed, nor drop what they selected.
    LocalState cell = local_state::create("hello world");
    {
        TextInput field = TextInput::from_state(cell);
        frame(field);
        click(field, {10, 10});
        send(field, named(NamedKey::Home));
        send(field, named(NamedKey::ArrowRight), 1.0, Modifiers{.shift = true});
        send(field, named(NamedKey::ArrowRight), 1.0, Modifiers{.shift = true});
        // Two Shift+Rights from Home select the first two bytes, he.
        ASSERT_EQ(field.selection(), (std::pair<size_t, size_t>{0, 2}));
    }
    // The first field was destroyed with its scope, so only what the cell keeps can carry the
    // caret and selection into this one.
    TextInput rebuilt = TextInput::from_state(cell);
    frame(rebuilt);
    rebuilt.set_focus(true);  // the focus returns to the field with the same id
    EXPECT_EQ(rebuilt.cursor(), 2u);
    EXPECT_EQ(rebuilt.selection(), (std::pair<size_t, size_t>{0, 2}));
    send(rebuilt, typed("J"));
    // J replaces the kept selection he.
    EXPECT_EQ(local_state::get(*cell), "Jllo world");

    // A text replaced by the application starts a field anew at its end.
    (void)local_state::publish(*cell, "new text");
    // After the application's publication the new field starts at the end: 8 is the byte length of
    // new text, and the selection is empty there.
    TextInput fresh = TextInput::from_state(cell);
    frame(fresh);
    fresh.set_focus(true);
    EXPECT_EQ(fresh.cursor(), 8u);
    EXPECT_EQ(fresh.selection(), (std::pair<size_t, size_t>{8, 8}));
}

TEST_F(FieldFixture, ExternalBufferIsEditedInPlace) {
    // The buffer is shared with its owner, who reads and changes it under its mutex.
    SharedTextBuffer buffer = std::make_shared<TextBuffer>();
    buffer->text = "grayjay://";
    TextInput field = TextInput::with_external_buffer(buffer);
    frame(field);
    // The accessibility focus action focuses the field as a click would.
    field.perform_action(a11y::action::k_focus);
    send(field, typed("abc"));
    send(field, named(NamedKey::Backspace));
    {
        std::lock_guard lock(buffer->mutex);
        // abc was typed after the start text and Backspace took the c.
        EXPECT_EQ(buffer->text, "grayjay://ab");
        // Emptied by the owner while the field still holds the buffer.
        buffer->text.clear();
    }
    send(field, typed("z"));
    std::lock_guard lock(buffer->mutex);
    // The field edits the buffer's current text, not a copy of what it saw before.
    EXPECT_EQ(buffer->text, "z");
}

TEST_F(FieldFixture, NeverLogsWhatItHolds) {
    // Captures every log event emitted while the field is typed into and drawn.
    mavo::log::Capture capture;
    SharedTextBuffer buffer = std::make_shared<TextBuffer>();
    TextInput field = TextInput::with_external_buffer(buffer);
    frame(field);
    field.set_focus(true);
    send(field, typed("secret-invite"));
    Scene scene;
    field.draw(scene, Affine::identity(), text, theme, PresenceCtx::empty());
    // Neither the message nor any field of any event may carry the typed text.
    for (const auto& event : capture.events()) {
        EXPECT_EQ(event.message.find("secret"), std::string::npos);
        for (const auto& f : event.fields) EXPECT_EQ(f.value.find("secret"), std::string::npos);
    }
}

TEST_F(FieldFixture, FocusedFieldReportsATextBeamAndItsImeCursor) {
    TextInput field = TextInput::from_state(local_state::create("abc"));
    frame(field);
    // Inside the field the pointer gets a text beam; at y 500, below the 100-high window, no
    // cursor is asked for.
    EXPECT_EQ(field.cursor_shape({5, 5}), k_cursor_text);
    EXPECT_EQ(field.cursor_shape({5, 500}), k_cursor_none);
    // An unfocused field reports no caret rect for the input method.
    EXPECT_FALSE(field.ime_cursor_rect());

    field.set_focus(true);
    Scene scene;
    field.draw(scene, Affine::identity(), text, theme, PresenceCtx::empty());
    auto ime = field.ime_cursor_rect();
    ASSERT_TRUE(ime);
    // After the three letters, inside the field.
    EXPECT_GT(ime->x0, field.bounds().x0);
    EXPECT_LT(ime->x1, field.bounds().x1);
    EXPECT_GE(ime->y0, field.bounds().y0);
    EXPECT_LE(ime->y1, field.bounds().y1);
}

TEST_F(FieldFixture, AccessNodeNamesTheFieldAndItsKind) {
    TextInput search = TextInput::from_state(local_state::create(""));
    // The search kind gives the search-field role; the placeholder names the node until a label is
    // set, after which the label wins.
    search.kind = text_input::InputKind::Search;
    search = std::move(search).with_placeholder("Search");
    EXPECT_EQ(search.accessibility()->role, a11y::role::k_search_field);
    EXPECT_EQ(search.accessibility()->name, "Search");
    search = std::move(search).with_label("Grayjay pairing invite");
    EXPECT_EQ(search.accessibility()->name, "Grayjay pairing invite");
    // The key action carrying the focus action focuses the field, and the node then reports it as
    // focused.
    EXPECT_TRUE(search.perform_key_action("mavo.key-action:focus:0", a11y::action::k_focus));
    EXPECT_TRUE(search.accessibility()->focused);
}

// A view rebuilt around the same cell, as an application rebuilds its page on every change.
std::unique_ptr<Probe> view_with_field(const LocalState& cell, const char* id, bool autofocus) {
    // Called once per rebuild, so focus can carry over between the returned trees only through the
    // fixture's frame state.
    auto root = std::make_unique<Probe>("root");
    root->width = 300;
    root->height = 100;
    auto field = std::make_unique<TextInput>(TextInput::from_state(cell).with_id(id));
    field->autofocus = autofocus;
    root->add(std::move(field));
    return root;
}

// Assumes kid i is a TextInput; the cast is not checked.
TextInput& field_of(Probe& root, size_t i = 0) { return static_cast<TextInput&>(*root.kids[i]); }

TEST_F(FieldFixture, FocusCarriesOverToTheRebuiltFieldWithTheSameId) {
    LocalState cell = local_state::create("");
    auto view = view_with_field(cell, "palette_input", false);
    frame(*view);
    click(*view, {20, 10});
    send(*view, typed("ja"));
    // The frame state remembers the focused field by its id.
    ASSERT_EQ(state.focused_id(), "palette_input");

    auto rebuilt = view_with_field(cell, "palette_input", false);
    frame(*rebuilt);
    // The rebuilt field with the same id is focused in its first frame and takes the rest of the
    // word: ja + zz = jazz.
    EXPECT_TRUE(field_of(*rebuilt).is_focused());
    send(*rebuilt, typed("zz"));
    EXPECT_EQ(local_state::get(*cell), "jazz");

    auto elsewhere = view_with_field(cell, "search_input", false);
    frame(*elsewhere);
    // A field with another id does not inherit the focus.
    EXPECT_FALSE(field_of(*elsewhere).is_focused());
}

TEST_F(FieldFixture, AnAutofocusFieldTakesTheFocusWhenItFirstAppears) {
    LocalState search = local_state::create("");
    LocalState palette = local_state::create("");
    auto first = view_with_field(search, "search_input", true);
    frame(*first);
    // An autofocus field alone takes the focus in its first frame.
    EXPECT_TRUE(field_of(*first).is_focused());

    // The palette opens: its field is new and takes the focus from the search field.
    auto with_palette = view_with_field(search, "search_input", true);
    with_palette->add(std::make_unique<TextInput>(TextInput::from_state(palette).with_id("palette_input")));
    field_of(*with_palette, 1).autofocus = true;
    // The palette field is new in this frame, so its autofocus wins over the search field's, which
    // had appeared before.
    frame(*with_palette);
    EXPECT_FALSE(field_of(*with_palette, 0).is_focused());
    EXPECT_TRUE(field_of(*with_palette, 1).is_focused());

    // Rebuilt while open: the palette field keeps the focus.
    auto again = view_with_field(search, "search_input", true);
    again->add(std::make_unique<TextInput>(TextInput::from_state(palette).with_id("palette_input")));
    field_of(*again, 1).autofocus = true;
    // Both still ask, but neither is new, so the focus stays with the palette field.
    frame(*again);
    EXPECT_FALSE(field_of(*again, 0).is_focused());
    EXPECT_TRUE(field_of(*again, 1).is_focused());
}

TEST_F(FieldFixture, AFocusTakenOnlyByAskingStaysWithTheTreesThatAsk) {
    struct Case {
        std::string name;
        bool clicked;
        bool asks_after;
        bool focused_after;
    };
    // A field focused only because it asks keeps the focus while the rebuilt tree still asks,
    // loses it once the tree stops asking, and keeps it if the user clicked into it in between.
    const std::vector<Case> cases = {
        {"still asks", false, true, true},
        {"stops asking, never clicked", false, false, false},
        {"stops asking, clicked into", true, false, true},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, so focus from one case cannot carry into the next.
        State fresh(300, 100);
        state = std::move(fresh);
        LocalState cell = local_state::create("");
        auto first = view_with_field(cell, "search_input", true);
        frame(*first);
        ASSERT_TRUE(field_of(*first).is_focused()) << c.name;
        if (c.clicked) click(*first, {20, 10});
        auto rebuilt = view_with_field(cell, "search_input", c.asks_after);
        frame(*rebuilt);
        EXPECT_EQ(field_of(*rebuilt).is_focused(), c.focused_after) << c.name;
    }
}

TEST_F(FieldFixture, ClickingAnotherFieldMovesTheFocus) {
    LocalState a = local_state::create("");
    LocalState b = local_state::create("");
    Probe root("root");
    root.width = 300;
    root.height = 100;
    auto left = std::make_unique<TextInput>(TextInput::from_state(a).with_id("a"));
    auto right = std::make_unique<TextInput>(TextInput::from_state(b).with_id("b"));
    TextInput* left_ptr = left.get();
    TextInput* right_ptr = right.get();
    root.add(std::move(left)).add(std::move(right));
    frame(root);
    ASSERT_LT(left_ptr->bounds().x1, right_ptr->bounds().x1);

    left_ptr->perform_action(a11y::action::k_focus);
    click(root, {right_ptr->bounds().x0 + 5, 5});
    EXPECT_FALSE(left_ptr->is_focused());
    EXPECT_TRUE(right_ptr->is_focused());
    send(root, typed("x"));
    EXPECT_EQ(local_state::get(*a), "");
    EXPECT_EQ(local_state::get(*b), "x");
}

TEST(LocalState, PublishWakesTheLoopOnlyAfterTheTextIsInPlace) {
    LocalState cell = local_state::create("a");
    std::string seen_by_waker;
    // The waker reads the cell when it fires, so it would see the old text if woken before the new
    // one was stored.
    cell->wake.set_waker([&] { seen_by_waker = local_state::get(*cell); });
    auto published = local_state::publish(*cell, "b");
    EXPECT_TRUE(published.published);
    // The first publication on a new cell gives generation 1.
    EXPECT_EQ(published.generation, 1u);
    EXPECT_EQ(seen_by_waker, "b");
    // The wake is pending once, and take_pending clears it.
    EXPECT_TRUE(cell->wake.take_pending());
    EXPECT_FALSE(cell->wake.take_pending());
}

TEST(LocalState, RefusedPublicationChangesNothing) {
    LocalState closed = local_state::create("kept");
    // A closed wake makes the publication fail, leaving text and generation as they were.
    closed->wake.close();
    EXPECT_FALSE(local_state::publish(*closed, "dropped").published);
    EXPECT_EQ(local_state::get(*closed), "kept");
    EXPECT_EQ(local_state::generation(*closed), 0u);

    LocalState worn = local_state::create("kept");
    // A generation at its maximum cannot go one higher, so the publication is refused and the text
    // kept.
    worn->generation = std::numeric_limits<uint64_t>::max();
    EXPECT_FALSE(local_state::publish(*worn, "dropped").published);
    EXPECT_EQ(local_state::get(*worn), "kept");
}

TEST(LocalState, PublishersOnOtherThreadsAreSeenWhole) {
    LocalState cell = local_state::create("");
    std::atomic<bool> torn{false};
    // 2000 writes alternating between two 64-byte texts; each read must be one of them or the
    // empty start, never a mix.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            (void)local_state::publish(*cell, i % 2 ? std::string(64, 'a') : std::string(64, 'b'));
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string text = local_state::get(*cell);
        if (!text.empty() && text != std::string(64, 'a') && text != std::string(64, 'b')) torn = true;
    }
    writer.join();
    EXPECT_FALSE(torn);
    // Each of the 2000 publications is counted once.
    EXPECT_EQ(local_state::generation(*cell), 2000u);
}

// Holds what was copied and hands out what a test put there.
struct FakeClipboard final : text_selection::Clipboard {
    // What the last copy put here, or what a test set for paste to hand out.
    std::string held;
    // Counts copies, so a test can tell that none happened.
    int copies = 0;
    bool copy(std::string_view text) override {
        held = std::string(text);
        ++copies;
        return true;
    }
    std::string paste() override { return held; }
};

struct EditingStep {
    Event event;
    Modifiers modifiers;
};

struct EditingCase {
    std::string name;
    std::string start;
    std::vector<EditingStep> steps;
    std::string text;
    std::pair<size_t, size_t> selection;
    // The expected clipboard; it stays empty when a case copies nothing.
    std::string clipboard = "";
};

const Modifiers k_shift{.shift = true};
const Modifiers k_ctrl{.ctrl = true};

// Each case in a focused field of its own: the steps are taken, then the text, the selection
// and the clipboard are what the case says.
struct EditingFixture : FieldFixture {
    // Each case gets its own cell, field and clipboard, so no case sees another's text, caret or
    // clipboard.
    void expect_edits(const std::vector<EditingCase>& cases) {
        for (const EditingCase& c : cases) {
            LocalState cell = local_state::create(c.start);
            TextInput field = TextInput::from_state(cell);
            FakeClipboard clipboard;
            field.clipboard = &clipboard;
            frame(field);
            field.set_focus(true);
            // Every step must be consumed by the field.
            for (const EditingStep& step : c.steps) EXPECT_TRUE(send(field, step.event, 1.0, step.modifiers)) << c.name;
            EXPECT_EQ(local_state::get(*cell), c.text) << c.name;
            EXPECT_EQ(field.selection(), c.selection) << c.name;
            EXPECT_EQ(clipboard.held, c.clipboard) << c.name;
        }
    }
};

TEST_F(EditingFixture, EditsAsDesktopFieldsDo) {
    // Selections are byte offsets. In the first case two Shift+Lefts select lo and p replaces it:
    // help, caret at 4. Ctrl+Backspace takes the trailing spaces together with the word before
    // them. In the multi-byte case the kept text is six bytes, so the caret is at 6. The paste
    // case cuts c, goes Home and pastes it back: cab, caret after the c.
    const std::vector<EditingCase> cases = {
        {"shift+left selects, typing replaces",
         "hello",
         {{named(NamedKey::ArrowLeft), k_shift}, {named(NamedKey::ArrowLeft), k_shift}, {typed("p"), {}}},
         "help",
         {4, 4}},
        {"shift+home then backspace",
         "hello world",
         {{named(NamedKey::Home), k_shift}, {named(NamedKey::Backspace), {}}},
         "",
         {0, 0}},
        {"shift+end from the start",
         "abc",
         {{named(NamedKey::Home), {}}, {named(NamedKey::End), k_shift}},
         "abc",
         {0, 3}},
        {"ctrl+a then type", "abc", {{typed("a"), k_ctrl}, {typed("x"), {}}}, "x", {1, 1}},
        {"left collapses a selection to its start",
         "abc",
         {{typed("a"), k_ctrl}, {named(NamedKey::ArrowLeft), {}}},
         "abc",
         {0, 0}},
        {"delete removes the selection",
         "abcd",
         {{named(NamedKey::ArrowLeft), {}}, {named(NamedKey::ArrowLeft), k_shift}, {named(NamedKey::Delete), {}}},
         "abd",
         {2, 2}},
        {"ctrl+backspace deletes a word and the spaces after it",
         "jazz piano  ",
         {{named(NamedKey::Backspace), k_ctrl}},
         "jazz ",
         {5, 5}},
        {"ctrl+backspace twice",
         "jazz piano",
         {{named(NamedKey::Backspace), k_ctrl}, {named(NamedKey::Backspace), k_ctrl}},
         "",
         {0, 0}},
        {"ctrl+backspace over a multi-byte word",
         "caf\xC3\xA9 cr\xC3\xA8me",
         {{named(NamedKey::Backspace), k_ctrl}},
         "caf\xC3\xA9 ",
         {6, 6}},
        {"copy leaves the text", "abc", {{typed("a"), k_ctrl}, {typed("c"), k_ctrl}}, "abc", {0, 3}, "abc"},
        {"cut takes the selection out",
         "abc",
         {{named(NamedKey::ArrowLeft), k_shift}, {typed("x"), k_ctrl}},
         "ab",
         {2, 2},
         "c"},
        {"paste at the caret",
         "abc",
         {{named(NamedKey::ArrowLeft), k_shift},
          {typed("x"), k_ctrl},
          {named(NamedKey::Home), {}},
          {typed("v"), k_ctrl}},
         "cab",
         {1, 1},
         "c"},
    };
    expect_edits(cases);
}

// A family (three people joined by zero-width joiners), a flag (two regional indicators) and an
// e with a combining acute accent: each is one character to the user.
const std::string k_family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
const std::string k_japan = "\U0001F1EF\U0001F1F5";
const std::string k_france = "\U0001F1EB\U0001F1F7";
const std::string k_e_acute = "e\u0301";

TEST_F(EditingFixture, CaretSelectionAndDeletionGoByWholeClusters) {
    const std::string pasted = "a" + k_family + "b " + k_japan + "c";
    // Byte offset where the first flag starts; the caret comes back there after the flag goes or
    // is stepped over.
    const size_t flag_at = pasted.find(k_japan);
    // Each step over a cluster moves the caret by its whole byte length: one Left from the end
    // passes c, the next passes the whole flag. Shift+Right from 1 selects the family up to 1 +
    // its byte size.
    const std::vector<EditingCase> cases = {
        {"backspace after a flag takes the whole flag",
         pasted,
         {{named(NamedKey::End), {}}, {named(NamedKey::ArrowLeft), {}}, {named(NamedKey::Backspace), {}}},
         "a" + k_family + "b c",
         {flag_at, flag_at}},
        {"left steps over a flag in one move",
         pasted,
         {{named(NamedKey::End), {}}, {named(NamedKey::ArrowLeft), {}}, {named(NamedKey::ArrowLeft), {}}},
         pasted,
         {flag_at, flag_at}},
        {"left steps over a joined family in one move",
         "a" + k_family + "b",
         {{named(NamedKey::End), {}}, {named(NamedKey::ArrowLeft), {}}, {named(NamedKey::ArrowLeft), {}}},
         "a" + k_family + "b",
         {1, 1}},
        {"shift+right selects the family whole",
         "a" + k_family + "b",
         {{named(NamedKey::Home), {}}, {named(NamedKey::ArrowRight), {}}, {named(NamedKey::ArrowRight), k_shift}},
         "a" + k_family + "b",
         {1, 1 + k_family.size()}},
        {"delete takes the first of two flags",
         k_japan + k_france,
         {{named(NamedKey::Home), {}}, {named(NamedKey::Delete), {}}},
         k_france,
         {0, 0}},
        {"backspace takes a letter with its accent", "a" + k_e_acute, {{named(NamedKey::Backspace), {}}}, "a", {1, 1}},
        {"right steps over a letter with its accent",
         k_e_acute + "x",
         {{named(NamedKey::Home), {}}, {named(NamedKey::ArrowRight), {}}},
         k_e_acute + "x",
         {k_e_acute.size(), k_e_acute.size()}},
        {"ctrl+backspace takes a word of emoji",
         "go " + k_japan + k_france,
         {{named(NamedKey::Backspace), k_ctrl}},
         "go ",
         {3, 3}},
    };
    expect_edits(cases);
}

TEST_F(FieldFixture, ACaretLeftInsideAClusterComesBackAtItsStart) {
    LocalState cell = local_state::create("a" + k_japan);
    // Each regional indicator takes four bytes in UTF-8, so 1 + 4 lies inside the flag; the field
    // moves the kept caret back to 1, where the flag starts.
    local_state::keep_caret(*cell, local_state::generation(*cell), 1 + 4, 1 + 4);  // between the two indicators
    TextInput field = TextInput::from_state(cell);
    EXPECT_EQ(field.selection(), (std::pair<size_t, size_t>{1, 1}));
}

TEST_F(FieldFixture, AFieldTakesNoMoreThanItsCap) {
    struct CapCase {
        const char* name;
        size_t cap;
        std::string start;
        std::string pasted;
        std::string text;
    };
    // Caps count bytes. With cap 6, ab and c take 3 and each accented letter 2, so one fits (5)
    // while the second would make 7. With cap 12, abc and one flag make 11 and a second flag would
    // make 19. A start already over the cap is kept as it is.
    const CapCase cases[] = {
        {"a paste that fits", 16, "ab", "cd", "abcd"},
        {"a paste cut at the cap", 6, "ab", "cdefgh", "abcdef"},
        {"a cut never splits a character", 6, "ab", "c\u00E9\u00E9", "abc\u00E9"},
        {"a cut never splits a flag", 12, "ab", "c" + k_japan + k_france, "abc" + k_japan},
        {"a full field takes nothing more", 2, "ab", "c", "ab"},
        {"a text already past the cap is kept, not grown", 1, "ab", "c", "ab"},
    };
    for (const CapCase& c : cases) {
        LocalState cell = local_state::create(c.start);
        TextInput field = TextInput::from_state(cell);
        field.max_bytes = c.cap;
        FakeClipboard clipboard;
        clipboard.held = c.pasted;
        field.clipboard = &clipboard;
        frame(field);
        field.set_focus(true);
        send(field, typed("v"), 1.0, k_ctrl);
        EXPECT_EQ(local_state::get(*cell), c.text) << c.name;
        send(field, typed("z"));
        // Typing after the paste never grows the text past the cap, or past the start when that
        // was longer.
        EXPECT_LE(local_state::get(*cell).size(), std::max(c.cap, c.start.size())) << c.name << ": typing past the cap";
    }
}

TEST_F(FieldFixture, PastedLineBreaksBecomeSpacesAndOtherControlShortcutsPassOn) {
    // Each kind of line break, with CR LF counted as one, and the tab become a single space; the
    // escape before the newline is dropped.
    for (std::string_view pasted : {"two\nlines", "two\r\nlines", "two\rlines", "two\u2028lines", "two\u2029lines",
                                    "two\tlines", "two\x1b\nlines"}) {
        LocalState cell = local_state::create("");
        TextInput field = TextInput::from_state(cell);
        FakeClipboard clipboard;
        clipboard.held = std::string(pasted);
        field.clipboard = &clipboard;
        frame(field);
        field.set_focus(true);
        EXPECT_TRUE(send(field, typed("v"), 1.0, k_ctrl));
        EXPECT_EQ(local_state::get(*cell), "two lines") << pasted;
        // Ctrl+K is left unconsumed for the window.
        EXPECT_FALSE(send(field, typed("k"), 1.0, k_ctrl)) << "the window's shortcut";
    }
}

TEST_F(FieldFixture, ASecretFieldCopiesNothingOutButTakesAPaste) {
    auto buffer = std::make_shared<TextBuffer>();
    buffer->text = "code";
    TextInput field = TextInput::with_external_buffer(buffer);
    field.secret = true;
    FakeClipboard clipboard;
    field.clipboard = &clipboard;
    frame(field);
    field.set_focus(true);
    // Select all, then copy and cut.
    send(field, typed("a"), 1.0, k_ctrl);
    send(field, typed("c"), 1.0, k_ctrl);
    send(field, typed("x"), 1.0, k_ctrl);
    // Nothing is ever copied out of a secret field, and the cut removes nothing.
    EXPECT_EQ(clipboard.copies, 0);
    EXPECT_EQ(buffer->text, "code") << "a cut that copies nothing removes nothing";

    clipboard.held = "grayjay://invite";
    // The paste replaces the text still selected by Ctrl+A.
    send(field, typed("v"), 1.0, k_ctrl);
    EXPECT_EQ(buffer->text, "grayjay://invite");
}

TEST_F(FieldFixture, ClicksPlaceTheCaretADragAndADoubleClickSelect) {
    LocalState cell = local_state::create("alpha beta");
    TextInput field = TextInput::from_state(cell);
    frame(field);
    Scene scene;
    field.draw(scene, Affine::identity(), text, theme, PresenceCtx::empty());
    const Rect b = field.bounds();
    // The middle of the field's height, so the presses land on the text line.
    const double y = b.center().y;

    // Press at the start and drag past the end: everything is selected.
    send(field, PointerMoved{{b.x0 + 1, y}});
    send(field, PointerButton{0, ButtonState::Pressed});
    EXPECT_TRUE(field.is_focused());
    send(field, PointerMoved{{b.x1 - 1, y}});
    send(field, PointerButton{0, ButtonState::Released});
    // Dragging to the right end selects all ten bytes of alpha beta.
    EXPECT_EQ(field.selection(), (std::pair<size_t, size_t>{0, 10}));
    send(field, PointerMoved{{b.x0 + 1, y}});
    EXPECT_EQ(field.selection(), (std::pair<size_t, size_t>{0, 10})) << "after the release the pointer selects nothing";

    // A click (away from the last press) puts the caret where it lands, not at the end.
    click(field, {b.x0 + 1, y + 5});
    // The press at the field's start gives offset 0, and the earlier selection is gone.
    EXPECT_EQ(field.selection(), (std::pair<size_t, size_t>{0, 0}));

    // Two quick clicks on the first word select it; typing replaces it.
    click(field, {b.x0 + 12, y});
    click(field, {b.x0 + 12, y});
    // Offset 12 lies within alpha, so the second click selects that word, bytes 0 to 5.
    EXPECT_EQ(field.selection(), (std::pair<size_t, size_t>{0, 5}));
    send(field, typed("gamma"));
    EXPECT_EQ(local_state::get(*cell), "gamma beta");
}

// The caret after typing stands where Pango's cursor for that place is, in either direction of
// text: after a right-to-left word and a left-to-right one, it is not at the paragraph's start.
TEST_F(FieldFixture, TheCaretStandsWherePangoPutsItInEitherDirection) {
    struct Case {
        const char* name;
        std::string pasted;
    };
    // Each text is pasted into an empty field and followed by an x, so the caret belongs after the
    // x.
    const Case cases[] = {
        {"left to right", "hello abc"},
        {"right to left, then latin", "\u05E9\u05DC\u05D5\u05DD abc"},
        {"right to left only", "\u05E9\u05DC\u05D5\u05DD"},
    };
    for (const Case& c : cases) {
        LocalState cell = local_state::create("");
        TextInput field = TextInput::from_state(cell);
        FakeClipboard clipboard;
        clipboard.held = c.pasted;
        field.clipboard = &clipboard;
        frame(field);
        field.set_focus(true);
        EXPECT_TRUE(send(field, typed("v"), 1.0, k_ctrl)) << c.name;
        EXPECT_TRUE(send(field, typed("x"), 1.0)) << c.name;
        const std::string now = c.pasted + "x";
        ASSERT_EQ(local_state::get(*cell), now) << c.name;

        Scene scene;
        field.draw(scene, Affine::identity(), text, theme, PresenceCtx::empty());
        const auto caret = field.ime_cursor_rect();
        ASSERT_TRUE(caret) << c.name;
        ASSERT_EQ(scene.texts().size(), 1u) << c.name;
        const auto& laid = *scene.texts()[0];
        // Pango's caret for the end of the text, in the layout's own coordinates; the field's
        // caret matches it once the field's left edge is taken off.
        const Rect pango_caret = laid.caret_rect(now.size());
        EXPECT_NEAR(caret->x0 - field.bounds().x0, pango_caret.x0, 0.01) << c.name;
        // The paragraph's start is at its right end for right-to-left text, its left otherwise.
        const bool rtl = c.pasted.front() != 'h';
        const Rect first = laid.caret_rect(0);
        // The caret is more than 5 away from where the paragraph starts.
        EXPECT_GT(std::abs(caret->x0 - field.bounds().x0 - first.x0), 5.0) << c.name;
        if (rtl) {
            // For right-to-left text the start caret lies at the layout's right edge, within 1 of
            // its width.
            EXPECT_NEAR(first.x0, laid.metrics().width, 1.0) << c.name;
        }
    }
}

TEST_F(FieldFixture, TheCaretIsNotDrawnOverThePlaceholder) {
    TextInput field = TextInput::from_state(local_state::create("")).with_placeholder("Search");
    frame(field);
    field.set_focus(true);
    Scene scene;
    field.draw(scene, Affine::identity(), text, theme, PresenceCtx::empty());
    const auto placeholder = std::find_if(scene.items().begin(), scene.items().end(),
                                          [](const Scene::Item& item) { return item.kind == Scene::Kind::Text; });
    ASSERT_NE(placeholder, scene.items().end());
    const auto caret = field.ime_cursor_rect();
    ASSERT_TRUE(caret);
    // The caret ends at or before the placeholder's left edge, so it never overlaps its text.
    EXPECT_LE(caret->x1, placeholder->bounds.x0);
}

}  // namespace
}  // namespace mavo_ui::widget::testing
