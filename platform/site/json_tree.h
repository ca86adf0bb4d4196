#pragma once
// Small read-only helpers over a parsed answer: member and index steps that turn any mismatch
// into "absent", the site's text nodes, and depth-first searches. The tree's depth is bounded
// when it is parsed, which bounds every recursion here too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "platform/site/items.h"

namespace mavo_site::json_tree {

using Node = simdjson::dom::element;
using Maybe = std::optional<Node>;

Maybe member(const Maybe& node, std::string_view key);
Maybe index(const Maybe& node, size_t i);

inline Maybe step(const Maybe& node, std::string_view key) { return member(node, key); }
inline Maybe step(const Maybe& node, int i) { return i < 0 ? std::nullopt : index(node, static_cast<size_t>(i)); }

// dig(node, "a", "b", 0, "c"): each step a member name or an array position.
template <class... Steps>
Maybe dig(Maybe node, Steps... steps) {
    ((node = step(node, steps)), ...);
    return node;
}

bool is_object(const Maybe& node);
bool is_array(const Maybe& node);
// The elements of an array; nothing for anything else.
std::vector<Node> elements(const Maybe& node);

// The text of a string node; empty for anything else.
std::string_view string_of(const Maybe& node);
bool bool_of(const Maybe& node);
// A non-negative integer, or a string of digits.
std::optional<uint64_t> uint_of(const Maybe& node);

// A text node in any of the site's forms: a bare string, {"simpleText"}, {"runs": [{"text"}]} or
// {"content"}. Empty when absent.
std::string text(const Maybe& node);
// The first run of a runs text (a byline's creator name), else the whole text.
std::string first_run_text(const Maybe& node);
// Whether the node is a text node at all (present, even if empty).
bool has_text(const Maybe& node);

// The browseId of the first browse endpoint below the node, depth first.
std::string first_browse_id(const Maybe& node);
// The first value stored under `key` below the node, depth first in document order.
Maybe find_first(const Maybe& node, std::string_view key);
// Every value stored under `key` below the node (not below a match), in document order.
void collect(const Maybe& node, std::string_view key, std::vector<Node>& out);

// Images in either form: {"thumbnails": [...]}, {"sources": [...]} or the list itself. Entries
// whose URL is not http, https or scheme-relative ("//") are skipped.
std::vector<Thumbnail> thumbnails(const Maybe& node);

}  // namespace mavo_site::json_tree
