#pragma once
// Where a bound control's queued invocation goes once the frame has delivered its input: an
// operation in one of the widget tree's action namespaces goes back to the tree's
// perform_operation; any other kind is a document action, decoded by the application's
// registry and applied to the shared document.

#include "platform/ui/app.h"
#include "platform/ui/widget/widget.h"

namespace mavo::doc {
class Document;
}

namespace mavo_ui::launch {

// Takes and routes every pending invocation; answers how many were taken.
size_t dispatch_control_invocations(widget::Widget& root, app::App& app, mavo::doc::Document& document);

}  // namespace mavo_ui::launch
