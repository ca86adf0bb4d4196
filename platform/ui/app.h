#pragma once
// The toolkit's application host: what a launched application reaches beyond its root widget.
// It holds the action registry the application registers its action kinds in, the host that
// dispatches bound controls' document actions, and the handle that wakes the window's loop.

#include <string>
#include <string_view>

#include "platform/actions/action_host.h"
#include "platform/actions/action_registry.h"
#include "platform/ui/widget/wake.h"

namespace mavo_ui::app {

class App {
public:
    explicit App(std::string app_id) : app_id_(std::move(app_id)) {}

    const std::string& app_id() const { return app_id_; }

    const mavo_actions::ActionRegistry& action_registry() const { return registry_; }
    mavo_actions::ActionRegistry& action_registry_mut() { return registry_; }

    mavo_actions::ActionHost& action_host() { return host_; }

    // Safe to copy to other threads; waking after the window has closed does nothing.
    const wake::WakeHandle& wake_handle() const { return wake_; }

private:
    std::string app_id_;
    mavo_actions::ActionRegistry registry_;
    mavo_actions::ActionHost host_;
    wake::WakeHandle wake_;
};

}  // namespace mavo_ui::app
