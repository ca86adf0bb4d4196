/*
 * Keeps only the lines of a long list that fall within the visible area and a margin as live
 * widgets, each laid out as the root of its own tree at the list's width. Heights come from one
 * sample line plus a sorted list of lines that differ from it; prefix sums give any line's top,
 * and a binary search gives the line at a height. Lines can be built only after build_layout has
 * stored the theme and measure has stored the text renderer and width. apply_layout reads
 * VisibleArea, drops lines out of range and builds or reuses the rest. carry_lines moves keyed
 * lines between lists with the same id.
 */
#include "platform/ui/widget/windowed_list.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/ui/widget/layout_helpers.h"
#include "platform/ui/widget/state.h"

namespace mavo_ui::widget::windowed_list {

namespace {

// Lines kept beyond each edge of the visible area: what the next wheel steps bring in is
// mostly built already.
constexpr double k_min_margin = 160;
// With a visible height of 600 the margin is 300 on each side; at 200 the 160 floor applies.
constexpr double k_margin_share = 0.5;
// Building lines can show that they are shorter than counted, which brings more into range;
// a few rounds settle it.
constexpr int k_settle_rounds = 4;

// The innermost visible rectangle on this thread, nested by VisibleArea objects; empty when no
// scroll view is placing content.
thread_local std::optional<Rect> t_visible;

}  // namespace

// Saves the enclosing area so the destructor can restore it, and narrows the current one to its
// intersection with the rectangle.
VisibleArea::VisibleArea(const Rect& rect) : outer_(t_visible) { t_visible = outer_ ? outer_->intersect(rect) : rect; }

// Restoring the saved value needs these objects destroyed in reverse order of creation, as scoped
// locals are.
VisibleArea::~VisibleArea() { t_visible = outer_; }

std::optional<Rect> VisibleArea::current() { return t_visible; }

WindowedList::WindowedList(size_t items, BuildLine build) : items_(items), build_(std::move(build)) {}

WindowedList WindowedList::with_gap(float gap) && {
    // NaN and infinite gaps become 0, and negative gaps are clamped to 0.
    gap_ = std::isfinite(gap) ? std::max(gap, 0.0f) : 0.0f;
    return std::move(*this);
}

WindowedList WindowedList::with_items_per_line(ItemsPerLine per_line) && {
    per_line_ = std::move(per_line);
    return std::move(*this);
}

WindowedList WindowedList::with_id(std::string id) && {
    id_ = std::move(id);
    return std::move(*this);
}

WindowedList WindowedList::with_line_key(LineKey key) && {
    key_ = std::move(key);
    return std::move(*this);
}

// Does nothing unless both lists have keys and the earlier one has a theme, width and text
// renderer. If the items per line differ at that width, the earlier keys would cover other items:
// nothing is taken, and the reset width makes the next use_width start afresh.
void WindowedList::take_lines_from(WindowedList& earlier) {
    if (!key_ || !earlier.key_ || !earlier.theme_ || !earlier.width_ || !earlier.text_) return;
    drop_all();
    theme_ = earlier.theme_;
    text_ = earlier.text_;
    width_ = earlier.width_;
    per_line_now_ = per_line_at(*width_);
    if (per_line_now_ != earlier.per_line_now_) {
        width_.reset();
        return;
    }
    forget_heights();
    sample_height_ = earlier.sample_height_;
    // The taken nodes live in this tree, so the whole tree moves with them.
    lines_tree_ = std::move(earlier.lines_tree_);
    for (size_t at = 0; at < earlier.built_.size(); ++at) {
        // Read before the move, since line_height looks the line up by its number.
        const float height = earlier.line_height(earlier.built_[at].line);
        taken_.push_back(Taken{std::move(earlier.built_[at]), std::move(earlier.rows_[at]), height});
    }
    earlier.built_.clear();
    earlier.rows_.clear();
    earlier.lines_tree_ = LayoutTree();
    earlier.width_.reset();
}

std::optional<std::string_view> WindowedList::id() const {
    if (!id_) return std::nullopt;
    return std::string_view(*id_);
}

size_t WindowedList::per_line_at(float width) const { return per_line_ ? std::max<size_t>(per_line_(width), 1) : 1; }

// Ceiling division: 10 items at 3 per line give 4 lines; 0 items give 0.
size_t WindowedList::line_count() const { return (items_ + per_line_now_ - 1) / per_line_now_; }

std::pair<size_t, size_t> WindowedList::built_items() const {
    if (built_.empty()) return {0, 0};
    return {built_.front().line * per_line_now_, std::min(items_, (built_.back().line + 1) * per_line_now_)};
}

// A new width can regroup the items and change every line's height: what was built or measured
// at the old one goes.
void WindowedList::use_width(float width) {
    // An unchanged width returns here, so built lines survive from frame to frame.
    if (width_ == width) return;
    width_ = width;
    per_line_now_ = per_line_at(width);
    drop_all();
    forget_heights();
    sample_height_.reset();
}

void WindowedList::forget_heights() {
    odd_.clear();
    extra_before_.clear();
    // Stale is false because line_top reads an empty sum list as no extra.
    sums_stale_ = false;
}

namespace {

template <class Odds>
auto odd_at_or_after(Odds& odd, size_t line) {
    return std::lower_bound(odd.begin(), odd.end(), line,
                            [](const auto& entry, size_t wanted) { return entry.line < wanted; });
}

}  // namespace

// Lines that were never measured, or that match the sample, count with the sample; before any
// measurement every line counts as 0.
float WindowedList::line_height(size_t line) const {
    const float sample = sample_height_.value_or(0.0f);
    const auto found = odd_at_or_after(odd_, line);
    if (found != odd_.end() && found->line == line) return float(double(sample) + found->extra);
    return sample;
}

// The first height measured becomes the sample. With a sample of 40, a line measuring 52 is stored
// with +12, and a later 40 for it removes the entry. The very first call reports a change whenever
// the height is nonzero, because it was counted as 0.
bool WindowedList::set_height(size_t line, float height) {
    const float counted = line_height(line);
    if (!sample_height_) sample_height_ = height;
    const double extra = double(height) - double(*sample_height_);
    const auto found = odd_at_or_after(odd_, line);
    const bool listed = found != odd_.end() && found->line == line;
    if (extra == 0) {
        if (listed) odd_.erase(found);
    } else if (listed) {
        found->extra = extra;
    } else {
        odd_.insert(found, Odd{line, extra});
    }
    // The prefix sums are rebuilt lazily on the next line_top.
    sums_stale_ = true;
    return height != counted;
}

void WindowedList::refresh_sums() const {
    if (!sums_stale_) return;
    // extra_before_[i] is the sum of the odd extras before entry i, and the last slot holds the
    // total: extras +12 and -5 give [0, 12, 7].
    extra_before_.resize(odd_.size() + 1);
    double sum = 0;
    for (size_t i = 0; i < odd_.size(); ++i) {
        extra_before_[i] = sum;
        sum += odd_[i].extra;
    }
    extra_before_[odd_.size()] = sum;
    sums_stale_ = false;
}

// Every line above it counts with the sample height and a gap, plus what the odd ones add.
double WindowedList::line_top(size_t line) const {
    line = std::min(line, line_count());
    refresh_sums();
    const size_t odd_above = size_t(odd_at_or_after(odd_, line) - odd_.begin());
    const double extra = odd_above < extra_before_.size() ? extra_before_[odd_above] : 0.0;
    return double(line) * (double(sample_height_.value_or(0.0f)) + gap_) + extra;
}

double WindowedList::extent() const {
    const size_t lines = line_count();
    // The last line has no gap below it.
    return lines > 0 ? line_top(lines) - gap_ : 0;
}

// The line at a height within the list (the last line below its end): the last whose top is at
// or above it.
size_t WindowedList::line_at(double y) const {
    const size_t lines = line_count();
    if (lines == 0) return 0;
    size_t low = 0;
    size_t high = lines;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (line_top(mid) <= y)
            low = mid + 1;
        else
            high = mid;
    }
    return low == 0 ? 0 : low - 1;
}

void WindowedList::sync(mavo::doc::Document& document, const SyncCtx& ctx) {
    for (auto& row : rows_) row->sync(document, ctx);
    unsynced_ = false;
}

NodeId WindowedList::build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) {
    // Lines built for an earlier tree may carry another theme's look. Lines taken from an earlier
    // list are kept only under the look they were built with.
    const bool same_look = !taken_.empty() && theme_ && *theme_ == theme;
    theme_ = theme;
    if (!same_look) {
        width_.reset();
        drop_all();
    }
    layout::Style style;
    style.size.width = layout::Dimension::percent(1);
    const NodeId node = tree.new_leaf(style);
    registry.register_node(node, *this);
    return node;
}

layout::Size<float> WindowedList::measure(layout::Size<std::optional<float>> known,
                                          layout::Size<layout::AvailableSpace> available, TextRenderer& text) {
    text_ = &text;
    // A known width wins over the available one; with neither, only the height is reported.
    const std::optional<float> width = known.width ? known.width : available.width.as_optional();
    if (!width) return {0, float(extent())};
    use_width(*width);
    // The first line sets the height every line not yet built counts with.
    if (!sample_height_ && line_count() > 0 && can_build()) {
        build_line(0);
    }
    // The page is now measuring the current extent, so the request for a new measure is answered.
    extent_changed_ = false;
    return {*width, float(extent())};
}

std::string WindowedList::key_of(size_t line) const {
    if (!key_) return {};
    const size_t first = line * per_line_now_;
    return key_(first, std::min(per_line_now_, items_ - first));
}

bool WindowedList::build_line(size_t line) {
    std::unique_ptr<Widget> row = build_(line * per_line_now_, std::min(per_line_now_, items_ - line * per_line_now_));
    // A null widget leaves the line unbuilt and its height unchanged.
    if (!row) return false;
    ++lines_built_;
    NodeRegistry registry;
    const NodeId node = row->build_layout(lines_tree_, *theme_, registry);
    install_leaf_measures(lines_tree_, registry, *text_);
    // Laid out at the definite list width with max-content height, so the line's height is its
    // natural one.
    if (auto solved = lines_tree_.compute_layout(
            node, {layout::AvailableSpace::definite(*width_), layout::AvailableSpace::max_content()});
        !solved)
        report_layout_failure("windowed line", solved.error());
    const layout::Layout computed = node_layout_or_zero(lines_tree_, node);
    const float height = std::max(computed.size.height, 0.0f);

    const bool resized = set_height(line, height);
    // The key is stored so that a later list can recognise this line.
    insert_built(Built{line, node, key_of(line)}, std::move(row));
    unsynced_ = true;
    return resized;
}

std::optional<bool> WindowedList::reuse_line(size_t line) {
    if (taken_.empty()) return std::nullopt;
    const std::string key = key_of(line);
    // Linear search; the first taken line with an equal key is used.
    const auto found =
        std::find_if(taken_.begin(), taken_.end(), [&](const Taken& taken) { return taken.built.key == key; });
    if (found == taken_.end()) return std::nullopt;
    Taken taken = std::move(*found);
    taken_.erase(found);
    const bool resized = set_height(line, taken.height);
    // The line may have moved within the list, so it takes the index it is reused at.
    taken.built.line = line;
    insert_built(std::move(taken.built), std::move(taken.row));
    return resized;
}

void WindowedList::insert_built(Built built, std::unique_ptr<Widget> row) {
    // Keeps built_ and rows_ parallel and sorted by line, which the lookups in apply_layout and
    // handle_event depend on.
    const auto at = std::lower_bound(built_.begin(), built_.end(), built.line,
                                     [](const Built& entry, size_t wanted) { return entry.line < wanted; });
    const auto index = at - built_.begin();
    built_.insert(at, std::move(built));
    rows_.insert(rows_.begin() + index, std::move(row));
    dirty_ = true;
}

void WindowedList::drop_taken() {
    // Taken nodes live in lines_tree_ since it was moved from the earlier list, so they must be
    // removed from it.
    for (Taken& taken : taken_) (void)lines_tree_.remove(taken.built.node);
    taken_.clear();
}

// Takes an index into built_, not a line number.
void WindowedList::drop_line(size_t at) {
    (void)lines_tree_.remove(built_[at].node);
    built_.erase(built_.begin() + std::ptrdiff_t(at));
    rows_.erase(rows_.begin() + std::ptrdiff_t(at));
    dirty_ = true;
}

void WindowedList::keep_lines(size_t first, size_t last) {
    // Walking backwards keeps the indices that have not been visited yet valid while entries are
    // erased.
    for (size_t at = built_.size(); at-- > 0;)
        if (built_[at].line < first || built_[at].line > last) drop_line(at);
}

void WindowedList::drop_all() {
    // Returning early avoids marking the list dirty when nothing is dropped.
    if (built_.empty() && taken_.empty()) return;
    taken_.clear();
    built_.clear();
    rows_.clear();
    lines_tree_.clear();
    dirty_ = true;
}

void WindowedList::apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) {
    const Rect placed = rect_of(node_layout_or_zero(tree, node), origin_x, origin_y);
    dirty_ |= store_rect(bounds_, placed);
    placed_ = true;
    // The placed width can differ from the measured one; if it does, every line is dropped and
    // built again.
    use_width(float(bounds_.width()));
    if (line_count() == 0 || !can_build()) return;

    // The lines in the visible area and its margin, in the list's own heights.
    double from = 0;
    double to = extent();
    if (const auto visible = VisibleArea::current()) {
        const double margin = std::max(k_min_margin, visible->height() * k_margin_share);
        // From and to are relative to the list's top. A list at y 1000 seen through 0..600 gets
        // from -1300 and to -100, and so drops everything.
        from = visible->y0 - bounds_.y0 - margin;
        to = visible->y1 - bounds_.y0 + margin;
    }
    if (to < 0 || from > extent()) {
        drop_all();
        return;
    }
    // Building lines changes the heights and so moves which lines are in range; the rounds repeat
    // until no height changes, at most k_settle_rounds times.
    for (int round = 0; round < k_settle_rounds; ++round) {
        const size_t first = line_at(std::max(from, 0.0));
        const size_t last = line_at(std::min(to, extent()));
        keep_lines(first, last);
        bool resized = false;
        size_t at = 0;
        for (size_t line = first; line <= last; ++line) {
            while (at < built_.size() && built_[at].line < line) ++at;
            if (at < built_.size() && built_[at].line == line) continue;
            const std::optional<bool> reused = reuse_line(line);
            // A taken line is preferred over building one; resized is put last so that no line is
            // skipped once it is already true.
            resized = (reused ? *reused : build_line(line)) || resized;
        }
        if (!resized) break;
        // Asks the page to measure again, since the list's height has changed.
        extent_changed_ = true;
    }
    // What was taken from the earlier list and is not shown again goes.
    drop_taken();

    for (size_t i = 0; i < built_.size(); ++i)
        rows_[i]->apply_layout(lines_tree_, built_[i].node, bounds_.x0, bounds_.y0 + line_top(built_[i].line));
}

void WindowedList::draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                        const PaintCtx& paint) {
    for (auto& row : rows_) row->draw(scene, transform, text, theme, paint);
}

void WindowedList::draw_with_presence(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                                      const PresenceCtx& presence) {
    // When the list's bounds are culled, none of its rows are drawn.
    if (presence.is_culled(bounds_)) return;
    for (auto& row : rows_) row->draw_with_presence(scene, transform, text, theme, presence);
}

void WindowedList::handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId,
                                const LayoutTree&) {
    // A row that wants pointer capture receives the event alone; otherwise rows get it in line
    // order until one consumes it. Each row gets its own node and lines_tree_, not the page's.
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i]->wants_pointer_capture()) continue;
        rows_[i]->handle_event(event, modifiers, ctx, built_[i].node, lines_tree_);
        return;
    }
    for (size_t i = 0; i < rows_.size() && !ctx.consumed; ++i)
        rows_[i]->handle_event(event, modifiers, ctx, built_[i].node, lines_tree_);
}

bool WindowedList::wants_pointer_capture() const {
    return children_any(*this, [](const Widget& row) { return row.wants_pointer_capture(); });
}

// Lines built after the frame's sync (scrolled into view) have not asked for their pictures yet:
// the next frame comes at once to sync them, whether or not there is more input.
bool WindowedList::needs_redraw() const {
    return dirty_ || extent_changed_ || unsynced_ ||
           children_any(*this, [](const Widget& row) { return row.needs_redraw(); });
}

void WindowedList::collect_damage(std::vector<Rect>& damage) const {
    // When dirty, the whole list's bounds is one damage rectangle; otherwise the rows report their
    // own.
    if (dirty_) {
        damage.push_back(bounds_);
        return;
    }
    children_collect_damage(*this, damage);
}

void WindowedList::mark_drawn() {
    dirty_ = false;
    Widget::mark_drawn();
}

namespace {

template <class F>
void each_list(Widget& widget, F&& visit) {
    if (auto* list = dynamic_cast<WindowedList*>(&widget)) {
        visit(*list);
        return;
    }
    for (auto& child : widget.children_mut())
        if (child) each_list(*child, visit);
}

}  // namespace

// Only lists with an id take part. A fresh list takes from the first earlier list with an equal
// id, and the walk over the fresh tree is skipped when the earlier tree has no such list.
void carry_lines(Widget& earlier, Widget& fresh) {
    std::vector<WindowedList*> earlier_lists;
    each_list(earlier, [&](WindowedList& list) {
        if (list.id()) earlier_lists.push_back(&list);
    });
    if (earlier_lists.empty()) return;
    each_list(fresh, [&](WindowedList& list) {
        if (!list.id()) return;
        for (WindowedList* old : earlier_lists)
            if (old->id() == list.id()) {
                list.take_lines_from(*old);
                return;
            }
    });
}

}  // namespace mavo_ui::widget::windowed_list
