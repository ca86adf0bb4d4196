/*
 * Carries an action from its typed or encoded form into the document. dispatch_encoded decodes the
 * action and hands it to dispatch_with_context, which runs typed_dispatch and logs any failure.
 * typed_dispatch shows the encoded action to the before hook, records the heads and actor in the
 * context, and applies the action through dispatch_by. On success it appends a report to a bounded
 * queue that take_output drains.
 */
#include "platform/actions/action_host.h"

#include <fmt/format.h>

#include "platform/base/hex.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/doc/document.h"

namespace mavo_actions {
namespace {

constexpr std::string_view k_target = "mavo_actions::host";

std::vector<std::string> heads_of(const mavo::doc::Document& doc) {
    std::vector<std::string> out;
    // Each head reads as the actor's hex form, a colon and the sequence number.
    for (const mavo::doc::ChangeId& c : doc.heads()) out.push_back(fmt::format("{}:{}", mavo::to_hex(c.actor), c.seq));
    return out;
}

void log_failure(const ActionError& error) {
    mavo::log::warn(k_target, "action dispatch failed", {mavo::log::field("error", error.debug())});
}

}  // namespace

mavo::Result<void, ActionError> dispatch_by(mavo::doc::Document& doc, const TypedAction& action) {
    // Seals writes that are already pending, so the rollback below cannot discard them.
    doc.commit();
    auto applied = action.apply(doc);
    if (!applied) {
        doc.rollback();
        return applied;
    }
    // Turns the action's writes into one change of their own.
    doc.commit();
    return mavo::Ok{};
}

mavo::Result<void, ActionError> ActionHost::dispatch_with_context(mavo::doc::Document& doc, const TypedAction& action,
                                                                  ActionContext context) {
    auto result = typed_dispatch(doc, action, context);
    if (!result) log_failure(result.error());
    return result;
}

mavo::Result<void, ActionError> ActionHost::dispatch_encoded(const ActionRegistry& registry, mavo::doc::Document& doc,
                                                             const EncodedAction& encoded, ActionContext context) {
    auto decoded = registry.decode(encoded);
    if (!decoded) {
        log_failure(decoded.error());
        return mavo::err(decoded.error());
    }
    return dispatch_with_context(doc, **decoded, std::move(context));
}

mavo::Result<void, ActionError> ActionHost::typed_dispatch(mavo::doc::Document& doc, const TypedAction& action,
                                                           const ActionContext& context) {
    // Encoding here gives the hook the same payload form that encoded dispatch uses, and the kind
    // becomes the report's type id.
    EncodedAction encoded = EncodedAction::from_json(std::string(action.kind()), action.to_json());
    // The hook runs before the document is touched, so it also sees actions that go on to fail.
    if (before_) before_(encoded, context);
    // The heads are read before the action is applied, so the report can compare them with the
    // heads afterwards.
    ActionContext enriched = context.enriched_by(encoded.kind, heads_of(doc), mavo::to_hex(doc.actor_id()));
    auto applied = dispatch_by(doc, action);
    if (!applied) return applied;
    report_typed_action(action, enriched, heads_of(doc));
    return mavo::Ok{};
}

void ActionHost::report_typed_action(const TypedAction& action, const ActionContext& context,
                                     std::vector<std::string> heads_after) {
    ActionReport report;
    report.type_id = context.type_id;
    report.title = context.title;
    report.source = context.source;
    report.document_id = context.document_id;
    report.actor_id = context.actor_id;
    report.heads_before = context.heads;
    report.heads_after = std::move(heads_after);
    report.marker = action.marker();
    report.debug = action.debug();
    // With 256 uncollected reports, the next one drops the oldest.
    if (output_.size() >= k_output_capacity) output_.pop_front();
    output_.push_back(std::move(report));
}

std::vector<ActionReport> ActionHost::take_output() {
    std::vector<ActionReport> out(std::make_move_iterator(output_.begin()), std::make_move_iterator(output_.end()));
    output_.clear();
    return out;
}

}  // namespace mavo_actions
