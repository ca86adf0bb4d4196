#pragma once
// What invoking an action may do, as the registry weighs it before running the action or asking
// the user. Five small class values plus the host capabilities the action needs.

#include <cstdint>
#include <string>
#include <vector>

namespace mavo_actions {

struct ActionContract {
    std::vector<std::string> capabilities;  // host capabilities the action needs ("clipboard")
    uint8_t idempotency = 0;                // 0: each run adds a change; 1: sets a state, repeating changes nothing
    uint8_t reversibility = 0;              // 0: nothing to undo; 1: partly; 2: undone by a later action
    uint8_t confidentiality = 0;            // 0: exposes nothing; higher: reveals more of the user's data
    uint8_t persistence = 0;                // 0: the view only; 1: leaves a lasting change
    uint8_t reach = 0;                      // 0: none; 1: the window; 2: the application; 3: the user's data or outside

    bool operator==(const ActionContract&) const = default;
};

}  // namespace mavo_actions
