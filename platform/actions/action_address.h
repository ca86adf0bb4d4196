#pragma once
// Names one action of one resource; its encoded text is how search results and scripts refer to
// an action.

#include <optional>
#include <string>
#include <string_view>

namespace mavo_actions {

struct ActionAddress {
    std::string resource;
    std::string action;

    // "<resource>/<action>" with "%", "/" and control bytes of either part percent-escaped, so
    // that any resource address (comment keys carry "#", ids may carry "/") survives the trip.
    std::string encode() const;
    static std::optional<ActionAddress> decode(std::string_view text);

    bool operator==(const ActionAddress&) const = default;
};

}  // namespace mavo_actions
