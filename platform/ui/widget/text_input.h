#pragma once
// A single-line text field. It edits a text that lives outside the widget, so the text
// survives every rebuild of the view: a shared text cell (the application reads it by its
// generation) or a plain locked buffer owned elsewhere. The field never logs what it holds.
//
// It behaves as desktop fields do: a click places the caret, a drag, Shift with the arrows or
// Home and End, and a double click select, Ctrl+A selects all, Ctrl+C, Ctrl+X and Ctrl+V copy,
// cut and paste, Ctrl+Backspace deletes the word before the caret. Typing replaces a selection.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ui/text_selection.h"
#include "platform/ui/widget/local_state.h"
#include "platform/ui/widget/widget.h"

namespace mavo_ui::widget::text_input {

// A text owned elsewhere (a pairing invite being typed, say); every access holds the mutex.
struct TextBuffer {
    std::mutex mutex;
    std::string text;
};

using SharedTextBuffer = std::shared_ptr<TextBuffer>;

// What the field is for; assistive technology announces search fields as such.
enum class InputKind : uint8_t { Text = 0, Url = 1, Search = 2 };

class TextInput final : public Widget {
public:
    static constexpr float k_default_size = 14;
    static constexpr size_t k_default_max_bytes = 4096;

    static TextInput from_state(LocalState cell);
    static TextInput with_external_buffer(SharedTextBuffer buffer);

    TextInput(TextInput&&) noexcept = default;
    TextInput& operator=(TextInput&&) noexcept = default;
    ~TextInput() override;

    TextInput with_id(std::string id) &&;
    TextInput with_placeholder(std::string text) &&;
    TextInput with_label(std::string text) &&;

    InputKind kind = InputKind::Text;
    // Text size before the theme's text scale; k_default_size when none.
    std::optional<float> size;
    // The most the field takes by typing and pasting, in bytes; a paste beyond it is cut at the
    // last whole character that fits. Every field has a cap: a pasted megabyte must not be
    // laid out at each keystroke nor handed on.
    size_t max_bytes = k_default_max_bytes;
    // Takes the keyboard focus when it first appears in the window.
    bool autofocus = false;
    // Enter pressed in the focused field is the field's (consumed); otherwise it passes on to the
    // window, which may act on it.
    bool takes_enter = false;
    // For texts that must not linger, such as a pairing code: the field shows a bullet per
    // character and overwrites every copy it holds before letting go of it, so once the owner
    // has taken the text and wiped its buffer no copy is left behind. Nothing is copied or cut
    // out of it; text can only be pasted in.
    bool secret = false;
    // Where copy, cut and paste go: the window system's clipboard unless a test swaps it.
    text_selection::Clipboard* clipboard = &text_selection::system_clipboard();
    std::string placeholder;
    std::optional<std::string> label;
    std::optional<std::string> element_id;

    // The text as last read from its source, and the cursor as a byte offset into it.
    const std::string& text() const { return text_; }
    size_t cursor() const { return cursor_; }
    // The selected byte range [first, second); empty when nothing is selected.
    std::pair<size_t, size_t> selection() const { return {std::min(anchor_, cursor_), std::max(anchor_, cursor_)}; }

    std::string_view type_name() const override { return "mavo_ui::widget::text_input::TextInput"; }
    std::optional<std::string_view> id() const override;

    void sync(mavo::doc::Document& document, const SyncCtx& ctx) override;
    NodeId build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) override;
    layout::Size<float> measure(layout::Size<std::optional<float>> known,
                                layout::Size<layout::AvailableSpace> available, TextRenderer& text) override;
    void apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) override;
    void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
              const PaintCtx& paint) override;
    void handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId node,
                      const LayoutTree& tree) override;

    Rect bounds() const override { return bounds_; }
    CursorCode cursor_shape(Point point) const override;
    bool is_focusable() const override { return true; }
    void set_focus(bool focused) override;
    bool is_focused() const override { return focused_; }
    std::optional<Rect> ime_cursor_rect() const override;
    std::optional<a11y::AccessNode> accessibility() const override;
    bool perform_action(uint8_t action) override;

    bool needs_redraw() const override { return dirty_; }
    void mark_drawn() override { dirty_ = false; }
    bool is_layout_dirty() const override { return !laid_out_; }

private:
    using Source = std::variant<LocalState, SharedTextBuffer>;

    explicit TextInput(Source source);

    void refresh_from_source();
    // Stores the caret and selection in a shared text cell when they moved, for a field built
    // anew around the same cell.
    void remember_caret();
    void write_to_source();
    void replace_text(const std::string& text);
    // The text as drawn (a bullet per character of a secret), and offsets between it and the text.
    std::string shown_text() const;
    bool edit(const KeyEvent& key, const Modifiers& modifiers);
    bool apply_key(const KeyEvent& key, bool extend, const std::vector<size_t>& stops);
    bool apply_shortcut(const KeyEvent& key, const std::vector<size_t>& stops);
    void insert(std::string_view typed);
    void replace_selection(std::string_view typed);
    bool erase_selection();
    bool copy_selection();
    void paste();
    void move_cursor(size_t to, bool extend);
    void press_at(Point at, bool extend);
    // The text offset nearest to a point's x, by the layout drawn last; the end before any.
    size_t offset_at(double x) const;
    size_t shown_offset(size_t text_offset) const;
    size_t text_offset(size_t shown_offset) const;
    float text_size() const;

    Source source_;
    std::string text_;
    uint64_t generation_ = 0;
    size_t cursor_ = 0;
    // The other end of the selection; equal to cursor_ when nothing is selected.
    size_t anchor_ = 0;
    Rect bounds_;
    float text_scale_ = 1;
    // Horizontal scroll of a text longer than the field, and where the cursor was drawn.
    double scroll_x_ = 0;
    Rect cursor_rect_;
    // The text as last drawn (bullets for a secret), for placing the caret under the pointer.
    std::shared_ptr<const TextLayout> drawn_;
    Point pointer_;
    std::optional<Clock::time_point> last_press_;
    Point last_press_at_;
    // The caret last stored in the cell: generation, cursor, anchor.
    std::tuple<uint64_t, size_t, size_t> remembered_{};
    bool dragging_ = false;
    bool hovered_ = false;
    bool focused_ = false;
    bool laid_out_ = false;
    bool dirty_ = true;
};

// Where the caret may stand in valid UTF-8: the byte offsets of the grapheme cluster
// boundaries, the start and the end included. A flag, an emoji sequence or a letter with its
// accents is one step of the caret and goes whole when deleted.
std::vector<size_t> caret_stops(std::string_view text);

}  // namespace mavo_ui::widget::text_input
