/*
 * Header-only helpers shared by the tree tests. The factories fill just the fields the tests
 * compare. Lookups and decoders record a non-fatal gtest failure and return a static or fixed
 * fallback instead of aborting, so one missing child, action or payload is reported and the test
 * keeps running.
 */
#pragma once
// Tiny catalogues and readers of the built tree: children by address, action names, and the
// payloads decoded back into the program's vocabulary.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/reko_action.h"
#include "commands/reko_operation.h"
#include "model/catalogue.h"
#include "platform/actions/resource.h"

namespace reko::test {

using mavo_actions::ActionSpec;
using mavo_actions::Resource;

inline Video video(std::string id, std::string title = "") {
    Video v;
    v.id = std::move(id);
    // An empty title defaults to "Title " plus the id, so video("v") gets the title "Title v" and
    // tests needing distinct labels can omit it.
    v.title = title.empty() ? "Title " + v.id : std::move(title);
    return v;
}

inline Channel channel(std::string id, std::string name, std::string handle = "") {
    Channel c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.handle = std::move(handle);
    return c;
}

inline Playlist playlist(std::string id, std::string title) {
    Playlist p;
    p.id = std::move(id);
    p.title = std::move(title);
    return p;
}

inline Comment comment(std::string author, std::string text, std::string time_ago = "1 day ago") {
    Comment c;
    c.author = std::move(author);
    // Initials are the first byte of the author, or empty for an anonymous comment; tests that
    // hash comments override them when they need another value.
    c.initials = c.author.empty() ? "" : c.author.substr(0, 1);
    c.text = std::move(text);
    c.time_ago = std::move(time_ago);
    return c;
}

inline std::vector<std::string> addresses(const Resource& resource) {
    std::vector<std::string> out;
    for (const Resource& child : resource.children()) out.push_back(child.address());
    return out;
}

inline std::vector<std::string> action_names(const Resource& resource) {
    std::vector<std::string> out;
    for (const ActionSpec& action : resource.actions()) out.push_back(action.name());
    return out;
}

// The direct child with the address; fails the test when there is none.
inline const Resource& child(const Resource& parent, std::string_view address) {
    for (const Resource& c : parent.children())
        if (c.address() == address) return c;
    ADD_FAILURE() << "no child " << address << " under " << parent.address();
    // The fallback has no children or actions, so any further lookup on it fails again with its
    // own message instead of crashing.
    static const Resource missing("missing", "missing", "missing");
    return missing;
}

inline const ActionSpec& action(const Resource& resource, std::string_view name) {
    const ActionSpec* spec = resource.find_action(name);
    if (spec == nullptr) {
        ADD_FAILURE() << "no action " << name << " on " << resource.address();
        // Same fallback approach as for children: a named spec with an empty payload, so later
        // payload checks report rather than crash.
        static const ActionSpec missing("missing", "missing", mavo_actions::EncodedAction{});
        return missing;
    }
    return *spec;
}

inline RekoAction document_action(const ActionSpec& spec) {
    const auto* payload = spec.fixed_payload();
    EXPECT_NE(payload, nullptr) << spec.name();
    // The kind is checked as well as the decoding, so an operation payload that also happens to
    // decode as an action is still reported.
    EXPECT_EQ(payload ? payload->kind : "", k_reko_action_kind) << spec.name();
    auto decoded = reko_action_from_json(payload ? payload->json : "");
    EXPECT_TRUE(decoded.has_value()) << spec.name();
    // On failure a fixed action is returned so the caller's comparison fails normally instead of
    // dereferencing an empty optional.
    return decoded ? *decoded : RekoAction(RekoAction::CyclePreferredQuality{});
}

inline RekoOperation operation(const ActionSpec& spec) {
    const auto* payload = spec.fixed_payload();
    EXPECT_NE(payload, nullptr) << spec.name();
    EXPECT_EQ(payload ? payload->kind : "", k_reko_operation_kind) << spec.name();
    auto decoded = reko_operation_from_json(payload ? payload->json : "");
    EXPECT_TRUE(decoded.has_value()) << spec.name();
    // Same pattern for operations: kind check, decode, and a fixed operation when decoding fails.
    return decoded ? *decoded : RekoOperation(RekoOperation::SyncDevices{});
}

}  // namespace reko::test
