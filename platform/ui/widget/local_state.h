#pragma once
// A text shared between the application and the text field that edits it: the text and a
// generation counter under a reader-writer lock, with a wake handle so that a change wakes the
// frame loop. The generation lets a reader notice a change without comparing texts.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "platform/ui/widget/wake.h"

namespace mavo_ui::widget {

struct LocalStateInner {
    mutable std::shared_mutex lock;
    std::string text;
    uint64_t generation = 0;
    wake::WakeHandle wake;
};

using LocalState = std::shared_ptr<LocalStateInner>;

namespace local_state {

struct Published {
    bool published = false;
    uint64_t generation = 0;
};

// A new cell holding the text at generation 0, with its own wake handle.
LocalState create(std::string text);

// Replaces the text and advances the generation, then wakes the loop. Nothing changes when the
// wake handle refuses or when the generation would wrap.
Published publish(LocalStateInner& cell, std::string text);

std::string get(const LocalStateInner& cell);
uint64_t generation(const LocalStateInner& cell);

}  // namespace local_state

}  // namespace mavo_ui::widget
