#pragma once
// The part of the window that can be seen while a frame is drawn: widgets wholly outside it
// are skipped together with their children.

#include <optional>

#include "platform/ui/draw/geometry.h"

namespace mavo_ui::widget {

struct PresenceCtx {
    std::optional<Rect> visible;

    static PresenceCtx empty() { return {}; }
    static PresenceCtx with_visible(Rect rect) { return {rect}; }

    // Culled only when there is a visible rectangle and the widget shares no area with it; a
    // rectangle that merely touches the visible edge is culled too.
    bool is_culled(const Rect& bounds) const {
        if (!visible) return false;
        return visible->intersect(bounds).area() <= 0;
    }

    // The context for children drawn inside a clip: what stays visible of both.
    PresenceCtx clipped_to(const Rect& clip) const {
        if (!visible) return with_visible(clip);
        return with_visible(visible->intersect(clip));
    }
};

// Drawing passes the presence context on as its paint context.
using PaintCtx = PresenceCtx;

}  // namespace mavo_ui::widget
