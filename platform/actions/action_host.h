#pragma once
// Runs typed actions against a document: each action is applied as one change or not at all,
// and every applied action leaves a report that the toolkit collects.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/actions/action_context.h"
#include "platform/actions/action_registry.h"

namespace mavo::doc {
class Document;
}

namespace mavo_actions {

// One applied action, as the toolkit's action history shows it.
struct ActionReport {
    std::string type_id;
    std::string title;
    std::string source;
    std::string document_id;
    std::string actor_id;
    std::vector<std::string> heads_before;
    std::vector<std::string> heads_after;
    bool marker = false;
    std::string debug;

    bool changed() const { return heads_before != heads_after; }
};

// The executor: applies the action to the document as one change. Writes left pending by someone
// else are committed first, so that a failing action rolls back only its own.
mavo::Result<void, ActionError> dispatch_by(mavo::doc::Document& doc, const TypedAction& action);

class ActionHost {
public:
    // Reports the toolkit has not collected yet; beyond this the oldest go.
    static constexpr size_t k_output_capacity = 256;

    // Sees each action, encoded, before it runs.
    using BeforeHook = std::function<void(const EncodedAction&, const ActionContext&)>;
    void set_before_hook(BeforeHook hook) { before_ = std::move(hook); }

    // Applies the action with the caller's context; a failure is logged and returned.
    mavo::Result<void, ActionError> dispatch_with_context(mavo::doc::Document& doc, const TypedAction& action,
                                                          ActionContext context);

    // Decodes a payload with the registry's decoder for its kind, then dispatches it.
    mavo::Result<void, ActionError> dispatch_encoded(const ActionRegistry& registry, mavo::doc::Document& doc,
                                                     const EncodedAction& encoded, ActionContext context);

    std::vector<ActionReport> take_output();

private:
    mavo::Result<void, ActionError> typed_dispatch(mavo::doc::Document& doc, const TypedAction& action,
                                                   const ActionContext& context);
    void report_typed_action(const TypedAction& action, const ActionContext& context,
                             std::vector<std::string> heads_after);

    BeforeHook before_;
    std::deque<ActionReport> output_;
};

}  // namespace mavo_actions
