#pragma once
// Finds widgets in a built tree and drives it as the window would: layout in an off-screen
// frame, pointer events through the frame state, pictures written as PNG.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/shot_frame.h"
#include "platform/ui/widget/text.h"
#include "platform/ui/widget/widget.h"

namespace reko::testing {

namespace ui = mavo_ui::widget;
using mavo_ui::launch::shot_frame::ShotFrame;

template <class F>
void walk(const ui::Widget& widget, F&& visit) {
    visit(widget);
    for (const auto& child : widget.children())
        if (child) walk(*child, visit);
}

inline const ui::Widget* find_by_id(const ui::Widget& root, std::string_view id) {
    const ui::Widget* found = nullptr;
    walk(root, [&](const ui::Widget& w) {
        if (!found && w.id() && *w.id() == id) found = &w;
    });
    return found;
}

template <class T>
const T* find_id_as(const ui::Widget& root, std::string_view id) {
    return dynamic_cast<const T*>(find_by_id(root, id));
}

template <class T>
std::vector<const T*> find_all(const ui::Widget& root) {
    std::vector<const T*> out;
    walk(root, [&](const ui::Widget& w) {
        if (const auto* t = dynamic_cast<const T*>(&w)) out.push_back(t);
    });
    return out;
}

inline std::vector<std::string> ids_with_prefix(const ui::Widget& root, std::string_view prefix) {
    std::vector<std::string> out;
    walk(root, [&](const ui::Widget& w) {
        if (w.id() && w.id()->starts_with(prefix)) out.emplace_back(*w.id());
    });
    return out;
}

inline std::vector<std::string> texts_in(const ui::Widget& root) {
    std::vector<std::string> out;
    for (const auto* text : find_all<ui::text::Text>(root)) out.push_back(text->content());
    return out;
}

inline const ui::text::Text* find_text(const ui::Widget& root, std::string_view content) {
    for (const auto* text : find_all<ui::text::Text>(root))
        if (text->content() == content) return text;
    return nullptr;
}

// An off-screen window of a fixed size.
struct Window {
    ShotFrame frame;

    Window(int width, int height, ui::Theme theme) : frame(width, height, std::move(theme)) {}

    void layout(ui::Widget& root) { ASSERT_TRUE(frame.layout(root)); }

    bool send(ui::Widget& root, const ui::Event& event) {
        ui::EventCtx ctx;
        frame.state().handle_event(root, event, {}, ctx);
        return ctx.consumed;
    }

    // A primary click in the middle of the target, the pointer moved there first.
    bool click(ui::Widget& root, const ui::Widget& target) {
        send(root, ui::PointerMoved{target.bounds().center()});
        send(root, ui::PointerButton{0, ui::ButtonState::Pressed});
        return send(root, ui::PointerButton{0, ui::ButtonState::Released});
    }
};

}  // namespace reko::testing
