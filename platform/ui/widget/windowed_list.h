#pragma once
// A list that can grow with the user's data, inside a scroll view: only the lines in view and a
// margin around them exist as widgets, so building, laying out, drawing, input and every walk
// over the tree cost what is on screen, whatever the number of items.
//
// Items are grouped into lines (one item a line, or a grid's columns). A line is built by
// asking the builder for its items, laid out on its own at the list's width, and dropped once
// it leaves the margin. The list's height comes from the line count and the line heights: a
// line that has been built counts with its own height, any other with the height of the first
// line built, so nothing is built to learn the extent, and nothing is kept for a line that is as
// high as the first. Lines are placed below one another with
// a gap, as a column of them would be.
//
// The part that can be seen is what the enclosing scroll views publish while they place their
// content (VisibleArea); without one every line is in view.
//
// A list with a line key keeps what it built when its page is built anew: the new list takes the
// earlier one's lines (take_lines_from), and a line in view whose key is the one a taken line was
// built with is that line again, wherever it now is in the list; only the others are built. The
// key says everything the line shows, so that a change to one record costs its own line.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/widget/widget.h"

namespace mavo_ui::widget::windowed_list {

// What the scroll views around a widget leave visible, in window space, while they place it.
class VisibleArea {
public:
    // Narrows the visible area to the rectangle for as long as it lives.
    explicit VisibleArea(const Rect& rect);
    ~VisibleArea();
    VisibleArea(const VisibleArea&) = delete;
    VisibleArea& operator=(const VisibleArea&) = delete;

    // None outside any scroll view.
    static std::optional<Rect> current();

private:
    std::optional<Rect> outer_;
};

class WindowedList final : public Widget {
public:
    // The widget of one line, showing the items first .. first + count - 1.
    using BuildLine = std::function<std::unique_ptr<Widget>(size_t first, size_t count)>;
    // How many items a line holds at a width (a grid's columns); at least 1 is used.
    using ItemsPerLine = std::function<size_t(float width)>;
    // What the line of items first .. first + count - 1 shows, as text.
    using LineKey = std::function<std::string(size_t first, size_t count)>;

    WindowedList(size_t items, BuildLine build);

    WindowedList with_gap(float gap) &&;
    WindowedList with_items_per_line(ItemsPerLine per_line) &&;
    WindowedList with_id(std::string id) &&;
    WindowedList with_line_key(LineKey key) &&;

    // Takes the lines the earlier list built, to be used again where their key is unchanged, when
    // both lists have a line key and the earlier one was laid out; the earlier list is left empty.
    void take_lines_from(WindowedList& earlier);
    // How many lines this list has built itself.
    size_t lines_built() const { return lines_built_; }

    size_t item_count() const { return items_; }
    size_t line_count() const;
    // The first and one past the last item whose line exists as widgets now.
    std::pair<size_t, size_t> built_items() const;

    std::string_view type_name() const override { return "mavo_ui::widget::windowed_list::WindowedList"; }
    std::optional<std::string_view> id() const override;

    void sync(mavo::doc::Document& document, const SyncCtx& ctx) override;
    NodeId build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) override;
    layout::Size<float> measure(layout::Size<std::optional<float>> known,
                                layout::Size<layout::AvailableSpace> available, TextRenderer& text) override;
    void apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) override;
    void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
              const PaintCtx& paint) override;
    void draw_with_presence(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                            const PresenceCtx& presence) override;
    void handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId node,
                      const LayoutTree& tree) override;

    std::span<const std::unique_ptr<Widget>> children() const override { return rows_; }
    std::span<std::unique_ptr<Widget>> children_mut() override { return rows_; }

    Rect bounds() const override { return bounds_; }
    bool wants_pointer_capture() const override;
    bool needs_redraw() const override;
    void collect_damage(std::vector<Rect>& damage) const override;
    void mark_drawn() override;
    bool is_layout_dirty() const override { return !placed_; }
    // Only a change of the list's own height needs the page solved again; its lines are laid
    // out by the list.
    bool layout_needs_measure() const override { return extent_changed_; }

private:
    // A line that exists as a widget: its index, and its root in the lines' tree. Its widget
    // is the row at the same place in rows_.
    struct Built {
        size_t line = 0;
        NodeId node;
        std::string key;
    };
    // A line taken from an earlier list, with its widget and its height.
    struct Taken {
        Built built;
        std::unique_ptr<Widget> row;
        float height = 0;
    };

    size_t per_line_at(float width) const;
    void use_width(float width);
    // Forgets every measured height (a new width, a new list).
    void forget_heights();
    float line_height(size_t line) const;
    // Counts the line with its measured height; whether that differs from the height it was
    // counted with.
    bool set_height(size_t line, float height);
    double line_top(size_t line) const;
    double extent() const;
    void refresh_sums() const;
    size_t line_at(double y) const;
    bool can_build() const { return theme_.has_value() && text_ != nullptr && width_.has_value(); }
    // Builds the line and lays it out at the list's width; whether its height was not the one
    // counted for it.
    bool build_line(size_t line);
    std::string key_of(size_t line) const;
    // Puts a taken line whose key is the line's in its place; whether its height was not the one
    // counted for it. None when no taken line has the key.
    std::optional<bool> reuse_line(size_t line);
    // Places the line among the built ones, in line order.
    void insert_built(Built built, std::unique_ptr<Widget> row);
    void drop_taken();
    void keep_lines(size_t first, size_t last);
    void drop_line(size_t at);
    void drop_all();

    size_t items_;
    BuildLine build_;
    ItemsPerLine per_line_;
    float gap_ = 0;
    std::optional<std::string> id_;
    LineKey key_;
    std::vector<Taken> taken_;
    size_t lines_built_ = 0;

    // What lines are laid out with: the page's theme and text renderer, the list's width.
    std::optional<Theme> theme_;
    TextRenderer* text_ = nullptr;
    std::optional<float> width_;
    size_t per_line_now_ = 1;
    // Every line counts with the first measured height, except the measured lines whose height
    // differs from it: those are kept here in line order, with what they add to it. A list of a
    // hundred thousand alike lines keeps nothing per line, and placing a line costs a search.
    std::optional<float> sample_height_;
    struct Odd {
        size_t line = 0;
        double extra = 0;
    };
    std::vector<Odd> odd_;
    // What the odd lines before each one add, and all of them together.
    mutable std::vector<double> extra_before_;
    mutable bool sums_stale_ = false;

    // Each built line is the root of its own tree here, in line order.
    LayoutTree lines_tree_;
    std::vector<Built> built_;
    std::vector<std::unique_ptr<Widget>> rows_;

    Rect bounds_;
    bool placed_ = false;
    bool extent_changed_ = false;
    bool dirty_ = true;
    bool unsynced_ = false;
};

// Hands the lines of each list in the earlier tree to the list with the same id in the fresh one.
void carry_lines(Widget& earlier, Widget& fresh);

}  // namespace mavo_ui::widget::windowed_list
