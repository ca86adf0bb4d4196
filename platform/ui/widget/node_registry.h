#pragma once
// Which widget built which layout node. Filled during build_layout; the frame uses it to reach
// the measure of leaf widgets and to find widgets by node. It holds plain pointers: it is only
// valid for the widget tree that filled it and is cleared with the layout tree.

#include <cstddef>
#include <unordered_map>

#include "platform/ui/layout/layout_tree.h"

namespace mavo_ui::widget {

class Widget;

class NodeRegistry {
public:
    void register_node(layout::NodeId node, Widget& widget) { widgets_[node] = &widget; }

    Widget* find(layout::NodeId node) const {
        auto it = widgets_.find(node);
        return it == widgets_.end() ? nullptr : it->second;
    }

    size_t size() const { return widgets_.size(); }
    void clear() { widgets_.clear(); }

    template <class F>
    void for_each(F&& visit) const {
        for (const auto& [node, widget] : widgets_) visit(node, *widget);
    }

private:
    std::unordered_map<layout::NodeId, Widget*> widgets_;
};

}  // namespace mavo_ui::widget
