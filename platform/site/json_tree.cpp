/*
 * Reads a parsed simdjson answer through helpers that take an optional node and turn an absent
 * node, a wrong kind or a missing key into an absent or empty result, so steps chain without
 * checks. text and first_run_text combine the site's text forms; first_browse_id, find_first and
 * collect walk objects field by field and arrays element by element, depth first; thumbnails keeps
 * only entries with a web address.
 */
#include "platform/site/json_tree.h"

#include <limits>

namespace mavo_site::json_tree {

using simdjson::dom::element_type;

namespace {

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Images are fetched later, so only web addresses are kept; "//host/..." is the site's
// scheme-relative form.
bool is_image_address(std::string_view url) {
    // The size test turns away a bare "//" with nothing behind it.
    return url.size() > 2 && (url.substr(0, 2) == "//" || starts_with_ignoring_case(url, "https://") ||
                              starts_with_ignoring_case(url, "http://"));
}

}  // namespace

Maybe member(const Maybe& node, std::string_view key) {
    if (!node) return std::nullopt;
    simdjson::dom::object object;
    // A node that is not an object and an object without the key both give absent.
    if (node->get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
    Node value;
    if (object.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
    return value;
}

Maybe index(const Maybe& node, size_t i) {
    if (!node) return std::nullopt;
    simdjson::dom::array array;
    if (node->get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
    Node value;
    if (array.at(i).get(value) != simdjson::SUCCESS) return std::nullopt;
    return value;
}

bool is_object(const Maybe& node) { return node && node->type() == element_type::OBJECT; }
bool is_array(const Maybe& node) { return node && node->type() == element_type::ARRAY; }

std::vector<Node> elements(const Maybe& node) {
    std::vector<Node> out;
    simdjson::dom::array array;
    if (!node || node->get_array().get(array) != simdjson::SUCCESS) return out;
    for (Node value : array) out.push_back(value);
    return out;
}

std::string_view string_of(const Maybe& node) {
    std::string_view s;
    if (!node || node->get_string().get(s) != simdjson::SUCCESS) return {};
    return s;
}

bool bool_of(const Maybe& node) {
    bool b = false;
    if (!node || node->get_bool().get(b) != simdjson::SUCCESS) return false;
    return b;
}

std::optional<uint64_t> uint_of(const Maybe& node) {
    if (!node) return std::nullopt;
    // Integers come typed as INT64 or UINT64; floating numbers such as 3.0, booleans and null fall
    // to the default and give none.
    switch (node->type()) {
        case element_type::UINT64: {
            uint64_t v = 0;
            if (node->get_uint64().get(v) == simdjson::SUCCESS) return v;
            return std::nullopt;
        }
        case element_type::INT64: {
            int64_t v = 0;
            // A negative integer gives none rather than wrapping.
            if (node->get_int64().get(v) == simdjson::SUCCESS && v >= 0) return static_cast<uint64_t>(v);
            return std::nullopt;
        }
        case element_type::STRING: {
            std::string_view s = string_of(node);
            // At most 19 digits keeps the loop from overflowing: 9,999,999,999,999,999,999 is
            // under 2^64 - 1, about 1.8e19. An empty string, a sign or a separator gives none.
            if (s.empty() || s.size() > 19) return std::nullopt;
            uint64_t v = 0;
            for (char c : s) {
                if (c < '0' || c > '9') return std::nullopt;
                v = v * 10 + static_cast<unsigned>(c - '0');
            }
            return v;
        }
        default:
            return std::nullopt;
    }
}

std::string text(const Maybe& node) {
    if (!node) return {};
    // Forms are tried in this order and the first present one wins, even with empty text. Runs
    // join with nothing between: [{"text":"1.2M"},{"text":" views"}] gives "1.2M views".
    if (node->type() == element_type::STRING) return std::string(string_of(node));
    if (auto simple = member(node, "simpleText")) return std::string(string_of(simple));
    if (auto runs = member(node, "runs")) {
        std::string joined;
        for (Node run : elements(runs)) joined += string_of(member(run, "text"));
        return joined;
    }
    if (auto content = member(node, "content")) return std::string(string_of(content));
    return {};
}

std::string first_run_text(const Maybe& node) {
    // An empty runs array falls through to text, which then gives an empty string.
    if (auto first = dig(node, "runs", 0)) return std::string(string_of(member(first, "text")));
    return text(node);
}

bool has_text(const Maybe& node) {
    if (!node) return false;
    if (node->type() == element_type::STRING) return true;
    return member(node, "simpleText") || member(node, "runs") || member(node, "content");
}

std::string first_browse_id(const Maybe& node) {
    if (!node) return {};
    simdjson::dom::object object;
    if (node->get_object().get(object) == simdjson::SUCCESS) {
        // The node's own browse endpoint wins over any found in its fields.
        if (auto id = dig(node, "browseEndpoint", "browseId")) return std::string(string_of(id));
        for (auto field : object) {
            std::string found = first_browse_id(field.value);
            // An empty result from one field lets the search go on to the next.
            if (!found.empty()) return found;
        }
    } else if (node->type() == element_type::ARRAY) {
        for (Node value : elements(node)) {
            std::string found = first_browse_id(value);
            if (!found.empty()) return found;
        }
    }
    return {};
}

Maybe find_first(const Maybe& node, std::string_view key) {
    if (!node) return std::nullopt;
    simdjson::dom::object object;
    if (node->get_object().get(object) == simdjson::SUCCESS) {
        for (auto field : object) {
            // A key at this level is checked before that field's value is searched, but an earlier
            // field's deep match beats a later field's shallow one.
            if (field.key == key) return field.value;
            if (auto found = find_first(field.value, key)) return found;
        }
    } else if (node->type() == element_type::ARRAY) {
        for (Node value : elements(node)) {
            if (auto found = find_first(value, key)) return found;
        }
    }
    return std::nullopt;
}

void collect(const Maybe& node, std::string_view key, std::vector<Node>& out) {
    if (!node) return;
    simdjson::dom::object object;
    if (node->get_object().get(object) == simdjson::SUCCESS) {
        for (auto field : object) {
            // A matched value is not searched further, so values nested under a match of the same
            // key are left out.
            if (field.key == key) {
                out.push_back(field.value);
            } else {
                collect(field.value, key, out);
            }
        }
    } else if (node->type() == element_type::ARRAY) {
        for (Node value : elements(node)) collect(value, key, out);
    }
}

std::vector<Thumbnail> thumbnails(const Maybe& node) {
    Maybe list = node;
    if (is_object(node)) {
        list = member(node, "thumbnails");
        if (!list) list = member(node, "sources");
    }
    std::vector<Thumbnail> out;
    for (Node entry : elements(list)) {
        std::string_view url = string_of(member(entry, "url"));
        if (!is_image_address(url)) continue;
        auto dimension = [&](std::string_view key) {
            // A missing or non-numeric width or height gives 0; larger values clamp, so
            // 5,000,000,000 becomes 4,294,967,295.
            uint64_t v = uint_of(member(entry, key)).value_or(0);
            return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
        };
        out.push_back(Thumbnail{std::string(url), dimension("width"), dimension("height")});
    }
    return out;
}

}  // namespace mavo_site::json_tree
