#include "platform/ui/widget/text_input.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include <pango/pango.h>

#include "platform/base/text.h"
#include "platform/ui/widget/layout_helpers.h"
#include "platform/ui/widget/text.h"

namespace mavo_ui::widget::text_input {

namespace {

constexpr double k_vertical_padding = 4;
constexpr double k_cursor_width = 1.5;
// The placeholder starts clear of the caret drawn before it.
constexpr double k_placeholder_inset = k_cursor_width + 2;
constexpr float k_nominal_width = 120;
// A second press this soon and this near the first selects the word under it.
constexpr auto k_double_click_time = std::chrono::milliseconds(400);
constexpr double k_double_click_distance = 4;
constexpr float k_selection_alpha = 0.35f;

constexpr std::string_view k_secret_mark = "\u2022";
// Enough of a long paste past the cap to know where the cluster at the cut ends.
constexpr size_t k_cut_lookahead_bytes = 256;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Overwrites the whole of the string's storage, including what lies beyond its length, and
// leaves it empty.
void wipe(std::string& text) {
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

size_t code_points(std::string_view text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

size_t next_code_point(std::string_view text, size_t at) {
    if (at >= text.size()) return text.size();
    ++at;
    while (at < text.size() && is_continuation(text[at])) ++at;
    return at;
}

// The byte offset after `count` code points of valid UTF-8 (its end when it has fewer).
size_t offset_after_code_points(std::string_view text, size_t count) {
    size_t at = 0;
    for (; count > 0 && at < text.size(); --count) at = next_code_point(text, at);
    return at;
}

// The caret stop before `at` (0 when there is none), the one after it (the last when there is
// none), and the one at or before it.
size_t stop_before(const std::vector<size_t>& stops, size_t at) {
    auto it = std::lower_bound(stops.begin(), stops.end(), at);
    return it == stops.begin() ? 0 : *(it - 1);
}

size_t stop_after(const std::vector<size_t>& stops, size_t at) {
    auto it = std::upper_bound(stops.begin(), stops.end(), at);
    return it == stops.end() ? stops.back() : *it;
}

size_t stop_at_or_before(const std::vector<size_t>& stops, size_t at) {
    auto it = std::upper_bound(stops.begin(), stops.end(), at);
    return it == stops.begin() ? 0 : *(it - 1);
}

bool is_space_at(std::string_view text, size_t at) { return at < text.size() && text[at] == ' '; }

// Where the word before `at` starts: back over spaces, then over the word.
size_t word_start_before(std::string_view text, const std::vector<size_t>& stops, size_t at) {
    while (at > 0 && is_space_at(text, stop_before(stops, at))) at = stop_before(stops, at);
    while (at > 0 && !is_space_at(text, stop_before(stops, at))) at = stop_before(stops, at);
    return at;
}

// The run of spaces, or of other characters, around the cluster at `at`.
std::pair<size_t, size_t> word_around(std::string_view text, const std::vector<size_t>& stops, size_t at) {
    if (text.empty()) return {0, 0};
    at = std::min(stop_at_or_before(stops, at), stop_before(stops, text.size()));
    const bool space = is_space_at(text, at);
    size_t first = at;
    while (first > 0 && is_space_at(text, stop_before(stops, first)) == space) first = stop_before(stops, first);
    size_t last = at;
    while (last < text.size() && is_space_at(text, last) == space) last = stop_after(stops, last);
    return {first, last};
}

// Wipes the string when it goes out of scope.
struct WipeOnExit {
    std::string& text;
    bool enabled;
    ~WipeOnExit() {
        if (enabled) wipe(text);
    }
};

// Typed or committed text as one line: each line break (see on_one_line) and tab becomes a
// space, other control characters are dropped, invalid UTF-8 is repaired.
std::string single_line(std::string_view typed) {
    std::string valid = mavo::text::make_valid_utf8(typed);
    const WipeOnExit wipe_valid{valid, true};
    std::string line = mavo::text::on_one_line(valid);
    const WipeOnExit wipe_line{line, true};
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t')
            out += ' ';
        else if (byte < 0x20 || byte == 0x7F)
            continue;
        else
            out += c;
    }
    return out;
}

}  // namespace

std::vector<size_t> caret_stops(std::string_view text) {
    std::vector<size_t> stops;
    const size_t chars = code_points(text);
    stops.reserve(chars + 1);
    if (text.empty()) {
        stops.push_back(0);
        return stops;
    }
    std::vector<PangoLogAttr> attrs(chars + 1);
    pango_get_log_attrs(text.data(), int(text.size()), -1, pango_language_get_default(), attrs.data(),
                        int(attrs.size()));
    size_t at = 0;
    for (size_t i = 0; i <= chars; ++i) {
        if (i == 0 || i == chars || attrs[i].is_cursor_position) stops.push_back(at);
        at = next_code_point(text, at);
    }
    return stops;
}

TextInput::TextInput(Source source) : source_(std::move(source)) {
    refresh_from_source();
    cursor_ = anchor_ = text_.size();
    // A field built again around the same text goes on with the caret and selection it had.
    if (const auto* cell = std::get_if<LocalState>(&source_)) {
        std::shared_lock guard((*cell)->lock);
        if ((*cell)->generation == generation_ && (*cell)->text == text_) {
            const std::vector<size_t> stops = caret_stops(text_);
            cursor_ = stop_at_or_before(stops, (*cell)->cursor);
            anchor_ = stop_at_or_before(stops, (*cell)->anchor);
        }
    }
    remembered_ = {generation_, cursor_, anchor_};
}

TextInput::~TextInput() {
    if (secret) wipe(text_);
}

TextInput TextInput::from_state(LocalState cell) {
    if (!cell) cell = local_state::create({});
    return TextInput(Source(std::move(cell)));
}

TextInput TextInput::with_external_buffer(SharedTextBuffer buffer) {
    if (!buffer) buffer = std::make_shared<TextBuffer>();
    return TextInput(Source(std::move(buffer)));
}

TextInput TextInput::with_id(std::string id) && {
    element_id = std::move(id);
    return std::move(*this);
}

TextInput TextInput::with_placeholder(std::string text) && {
    placeholder = std::move(text);
    return std::move(*this);
}

TextInput TextInput::with_label(std::string text) && {
    label = std::move(text);
    return std::move(*this);
}

std::optional<std::string_view> TextInput::id() const {
    if (!element_id) return std::nullopt;
    return std::string_view(*element_id);
}

void TextInput::replace_text(const std::string& text) {
    if (secret) wipe(text_);
    text_ = text;
}

void TextInput::refresh_from_source() {
    bool changed = false;
    if (const auto* cell = std::get_if<LocalState>(&source_)) {
        std::shared_lock guard((*cell)->lock);
        if ((*cell)->generation != generation_ || (*cell)->text != text_) {
            changed = (*cell)->text != text_;
            replace_text((*cell)->text);
            generation_ = (*cell)->generation;
        }
    } else if (const auto* buffer = std::get_if<SharedTextBuffer>(&source_)) {
        std::lock_guard guard((*buffer)->mutex);
        if ((*buffer)->text != text_) {
            replace_text((*buffer)->text);
            changed = true;
        }
    }
    if (changed) {
        // Someone else replaced the text: carry on typing at its end.
        cursor_ = anchor_ = text_.size();
        dirty_ = true;
    }
}

void TextInput::remember_caret() {
    const auto* cell = std::get_if<LocalState>(&source_);
    if (!cell) return;
    const std::tuple<uint64_t, size_t, size_t> now{generation_, cursor_, anchor_};
    if (now == remembered_) return;
    local_state::keep_caret(**cell, generation_, cursor_, anchor_);
    remembered_ = now;
}

void TextInput::write_to_source() {
    if (const auto* cell = std::get_if<LocalState>(&source_)) {
        const auto published = local_state::publish(**cell, text_);
        if (published.published) generation_ = published.generation;
    } else if (const auto* buffer = std::get_if<SharedTextBuffer>(&source_)) {
        std::lock_guard guard((*buffer)->mutex);
        if (secret) wipe((*buffer)->text);
        (*buffer)->text = text_;
    }
}

void TextInput::insert(std::string_view typed) {
    std::string line = single_line(typed);
    const WipeOnExit wipe_line{line, secret};
    const size_t room = text_.size() < max_bytes ? max_bytes - text_.size() : 0;
    if (line.size() > room) {
        // Cut where the caret could stand, so no character or cluster is split; what the stops
        // of a prefix say about its own end is not known, so that one is not taken.
        const std::string_view head = mavo::text::utf8_prefix(line, room + k_cut_lookahead_bytes);
        const std::vector<size_t> stops = caret_stops(head);
        size_t cut = 0;
        for (size_t stop : stops)
            if (stop <= room && (stop < head.size() || head.size() == line.size())) cut = stop;
        line.resize(cut);
    }
    if (line.empty()) return;
    if (secret && text_.size() + line.size() > text_.capacity()) {
        // Grow by hand so the old storage is overwritten rather than freed as it is.
        std::string grown;
        grown.reserve(std::max(2 * text_.capacity(), text_.size() + line.size()));
        grown = text_;
        wipe(text_);
        text_.swap(grown);
    }
    text_.insert(cursor_, line);
    cursor_ += line.size();
}

void TextInput::replace_selection(std::string_view typed) {
    erase_selection();
    insert(typed);
    anchor_ = cursor_;
}

bool TextInput::erase_selection() {
    const auto [first, last] = selection();
    if (first == last) return false;
    text_.erase(first, last - first);
    cursor_ = anchor_ = first;
    return true;
}

bool TextInput::copy_selection() {
    const auto [first, last] = selection();
    if (secret || first == last || !clipboard) return false;
    return clipboard->copy(std::string_view(text_).substr(first, last - first));
}

void TextInput::paste() {
    if (!clipboard) return;
    std::string pasted = clipboard->paste();
    const WipeOnExit wipe_pasted{pasted, secret};
    replace_selection(pasted);
}

void TextInput::move_cursor(size_t to, bool extend) {
    cursor_ = std::min(to, text_.size());
    if (!extend) anchor_ = cursor_;
}

// Keys with Control: select all, copy, cut, paste, delete a word. Others are the window's.
bool TextInput::apply_shortcut(const KeyEvent& key, const std::vector<size_t>& stops) {
    if (key.is_named(NamedKey::Backspace)) {
        if (!erase_selection()) {
            const size_t from = word_start_before(text_, stops, cursor_);
            text_.erase(from, cursor_ - from);
            cursor_ = anchor_ = from;
        }
        return true;
    }
    const std::string* typed = key.text();
    if (!typed || typed->size() != 1) return false;
    switch ((*typed)[0]) {
        case 'a':
        case 'A':
            anchor_ = 0;
            cursor_ = text_.size();
            return true;
        case 'c':
        case 'C':
            copy_selection();
            return true;
        case 'x':
        case 'X':
            if (copy_selection()) erase_selection();
            return true;
        case 'v':
        case 'V':
            paste();
            return true;
        default:
            return false;
    }
}

bool TextInput::apply_key(const KeyEvent& key, bool extend, const std::vector<size_t>& stops) {
    if (const std::string* typed = key.text()) {
        replace_selection(*typed);
        return true;
    }
    const auto [first, last] = selection();
    const bool selected = first != last;
    switch (std::get<NamedKey>(key.key)) {
        case NamedKey::Space:
            replace_selection(" ");
            break;
        case NamedKey::Backspace:
            if (!erase_selection()) {
                const size_t from = stop_before(stops, cursor_);
                text_.erase(from, cursor_ - from);
                cursor_ = anchor_ = from;
            }
            break;
        case NamedKey::Delete:
            if (!erase_selection()) text_.erase(cursor_, stop_after(stops, cursor_) - cursor_);
            break;
        case NamedKey::ArrowLeft:
            move_cursor(selected && !extend ? first : stop_before(stops, cursor_), extend);
            break;
        case NamedKey::ArrowRight:
            move_cursor(selected && !extend ? last : stop_after(stops, cursor_), extend);
            break;
        case NamedKey::Home:
            move_cursor(0, extend);
            break;
        case NamedKey::End:
            move_cursor(text_.size(), extend);
            break;
        default:
            return false;  // Enter, Escape, Tab and the rest belong to the window
    }
    return true;
}

bool TextInput::edit(const KeyEvent& key, const Modifiers& modifiers) {
    std::string before = text_;
    const WipeOnExit wipe_before{before, secret};
    const size_t cursor_before = cursor_;
    const size_t anchor_before = anchor_;
    const std::vector<size_t> stops = caret_stops(text_);
    const bool applied = modifiers.ctrl ? apply_shortcut(key, stops) : apply_key(key, modifiers.shift, stops);
    if (!applied) return false;
    if (secret && text_.size() < before.size()) {
        // Erasing leaves the removed bytes past the end of the storage.
        const size_t length = text_.size();
        text_.resize(before.size());
        text_.resize(length);
    }
    if (text_ != before) write_to_source();
    if (text_ != before || cursor_ != cursor_before || anchor_ != anchor_before) dirty_ = true;
    return true;
}

void TextInput::sync(mavo::doc::Document&, const SyncCtx&) { refresh_from_source(); }

float TextInput::text_size() const { return size.value_or(k_default_size); }

NodeId TextInput::build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) {
    text_scale_ = theme.text_scale;
    layout::Style style;
    style.size.width = layout::Dimension::percent(1);
    style.min_size.width = layout::Dimension::px(0);
    const NodeId node = tree.new_leaf(style);
    registry.register_node(node, *this);
    return node;
}

layout::Size<float> TextInput::measure(layout::Size<std::optional<float>> known,
                                       layout::Size<layout::AvailableSpace> available, TextRenderer& text) {
    TextStyle style;
    style.size = text::scaled_size(text_size(), text_scale_, text);
    // The height of a line, whatever is typed: typing never changes the layout.
    const double line = text.measure_style("Ag", style).height;
    float width = k_nominal_width;
    if (known.width)
        width = *known.width;
    else if (available.width.is_definite())
        width = available.width.value;
    return {width, known.height ? *known.height : float(line + 2 * k_vertical_padding)};
}

void TextInput::apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) {
    dirty_ |= store_rect(bounds_, rect_of(node_layout_or_zero(tree, node), origin_x, origin_y));
    laid_out_ = true;
}

void TextInput::draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme, const PaintCtx&) {
    if (bounds_.is_empty()) return;
    refresh_from_source();

    TextStyle style;
    style.size = text::scaled_size(text_size(), text_scale_, text);
    const bool show_placeholder = text_.empty();
    // A secret field lays out only its bullets, so the renderer's layout cache never holds the text.
    const std::string masked = secret ? shown_text() : std::string();
    const std::string_view shown = secret ? std::string_view(masked) : std::string_view(text_);
    auto laid = text.layout(show_placeholder ? std::string_view(placeholder) : shown, style);
    const double line_height = text.measure_style("Ag", style).height;
    const double top = bounds_.y0 + std::max(0.0, (bounds_.height() - line_height) / 2);

    drawn_ = show_placeholder ? nullptr : laid;
    // Where Pango puts the caret before the offset: in right-to-left text, and at the end of a
    // run of the other direction, that is not the leading edge of the character there.
    const auto x_of = [&](size_t text_offset) { return laid->caret_rect(shown_offset(text_offset)).x0; };
    const double cursor_x = show_placeholder ? 0 : x_of(cursor_);
    // Keep the cursor in view when the text is longer than the field.
    const double room = std::max(bounds_.width() - k_cursor_width, 0.0);
    if (cursor_x - scroll_x_ > room) scroll_x_ = cursor_x - room;
    if (cursor_x < scroll_x_) scroll_x_ = cursor_x;
    if (laid->metrics().width <= room) scroll_x_ = 0;

    scene.push_clip(transform, bounds_);
    const auto [first, last] = selection();
    if (focused_ && first != last && !show_placeholder) {
        const double x0 = bounds_.x0 - scroll_x_;
        const double from = x_of(first);
        const double to = x_of(last);
        scene.fill_rect(transform, Rect{x0 + std::min(from, to), top, x0 + std::max(from, to), top + line_height},
                        theme.accent.with_alpha(k_selection_alpha));
    }
    const double text_x = bounds_.x0 - scroll_x_ + (show_placeholder ? k_placeholder_inset : 0);
    scene.draw_text(transform.pre_translate(text_x, top), laid, show_placeholder ? theme.muted_text : theme.text);
    cursor_rect_ = Rect{bounds_.x0 + cursor_x - scroll_x_, top, bounds_.x0 + cursor_x - scroll_x_ + k_cursor_width,
                        top + line_height};
    if (focused_) scene.fill_rect(transform, cursor_rect_, theme.text);
    scene.pop_clip();
}

std::string TextInput::shown_text() const {
    if (!secret) return text_;
    std::string bullets;
    for (size_t i = code_points(text_); i > 0; --i) bullets += k_secret_mark;
    return bullets;
}

size_t TextInput::shown_offset(size_t text_offset) const {
    const size_t at = std::min(text_offset, text_.size());
    return secret ? code_points(std::string_view(text_).substr(0, at)) * k_secret_mark.size() : at;
}

size_t TextInput::text_offset(size_t shown) const {
    return secret ? offset_after_code_points(text_, shown / k_secret_mark.size()) : std::min(shown, text_.size());
}

size_t TextInput::offset_at(double x) const {
    if (!drawn_) return text_.size();
    PangoLayout* layout = drawn_->pango_layout();
    int index = 0;
    int trailing = 0;
    const double inside = x - bounds_.x0 + scroll_x_;
    pango_layout_xy_to_index(layout, int(std::lround(std::max(inside, 0.0) * PANGO_SCALE)), 0, &index, &trailing);
    const char* shown = pango_layout_get_text(layout);
    const size_t shown_size = std::strlen(shown);
    size_t at = std::min(size_t(std::max(index, 0)), shown_size);
    for (; trailing > 0 && at < shown_size; --trailing) at = next_code_point(std::string_view(shown, shown_size), at);
    return stop_at_or_before(caret_stops(text_), text_offset(at));
}

void TextInput::press_at(Point at, bool extend) {
    const auto now = Clock::now();
    const bool again = last_press_ && now - *last_press_ <= k_double_click_time &&
                       std::abs(at.x - last_press_at_.x) <= k_double_click_distance &&
                       std::abs(at.y - last_press_at_.y) <= k_double_click_distance;
    // A third press starts over rather than counting as another double click.
    last_press_ = again ? std::nullopt : std::optional(now);
    last_press_at_ = at;
    const size_t offset = offset_at(at.x);
    if (again) {
        std::tie(anchor_, cursor_) = word_around(text_, caret_stops(text_), offset);
        dragging_ = false;
    } else {
        move_cursor(offset, extend);
        dragging_ = true;
    }
    dirty_ = true;
}

void TextInput::handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId node,
                             const LayoutTree&) {
    // Whatever the event did to the caret is kept in the cell, on every way out.
    struct RememberCaret {
        TextInput& field;
        ~RememberCaret() { field.remember_caret(); }
    } const remember{*this};
    if (const auto* moved = std::get_if<PointerMoved>(&event)) {
        pointer_ = ctx.logical(moved->position);
        hovered_ = bounds_.contains(pointer_);
        if (dragging_ && focused_) {
            // A drag selects from where it started; the caret follows the pointer.
            const size_t at = offset_at(pointer_.x);
            if (at != cursor_) {
                cursor_ = at;
                dirty_ = true;
            }
        }
        return;
    }
    if (const auto* button = std::get_if<PointerButton>(&event)) {
        if (button->is_primary_release()) dragging_ = false;
        if (!button->is_primary_press()) return;
        if (hovered_ && !ctx.consumed) {
            set_focus(true);
            press_at(pointer_, modifiers.shift);
            ctx.handled_node = node;
        } else if (!hovered_) {
            set_focus(false);
        }
        return;
    }
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        if (!focused_ || ctx.consumed || !key->pressed() || modifiers.alt) return;
        if (takes_enter && key->is_named(NamedKey::Enter)) {
            ctx.consumed = true;
            ctx.handled_node = node;
            return;
        }
        refresh_from_source();
        if (edit(*key, modifiers)) {
            ctx.consumed = true;
            ctx.handled_node = node;
        }
    }
}

CursorCode TextInput::cursor_shape(Point point) const {
    return bounds_.contains(point) ? k_cursor_text : k_cursor_none;
}

void TextInput::set_focus(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    // A field gains the focus with the caret where it was left (at the end of a text it has not
    // edited) and loses it with nothing selected. The focus also comes back this way to a field
    // built anew when the page is rebuilt, which must not move the caret.
    if (!focused_) anchor_ = cursor_;
    dragging_ = false;
    dirty_ = true;
    remember_caret();
}

std::optional<Rect> TextInput::ime_cursor_rect() const {
    if (!focused_) return std::nullopt;
    return cursor_rect_;
}

std::optional<a11y::AccessNode> TextInput::accessibility() const {
    a11y::AccessNode node;
    node.role = kind == InputKind::Search ? a11y::role::k_search_field : a11y::role::k_text_field;
    node = node.with_optional_name(label ? std::string_view(*label) : std::string_view(placeholder));
    node.bounds = bounds_;
    node.focusable = true;
    node.focused = focused_;
    return node;
}

bool TextInput::perform_action(uint8_t action) {
    if (action != a11y::action::k_activate && action != a11y::action::k_focus) return false;
    set_focus(true);
    return true;
}

}  // namespace mavo_ui::widget::text_input
