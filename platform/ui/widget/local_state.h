#pragma once
// A text shared between the application and the text field that edits it: the text and a
// generation counter under a reader-writer lock, with a wake handle so that a change wakes the
// frame loop. The generation lets a reader notice a change without comparing texts.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <string>

#include "platform/ui/widget/wake.h"

namespace mavo_ui::widget {

struct LocalStateInner {
    mutable std::shared_mutex lock;
    std::string text;
    uint64_t generation = 0;
    // Where the field editing the text last left its caret and the other end of its selection,
    // as byte offsets into `text`, so that a field built anew (the page rebuilt around it) goes
    // on where the old one stopped. Past the end means the end; a new text resets both.
    size_t cursor = std::numeric_limits<size_t>::max();
    size_t anchor = std::numeric_limits<size_t>::max();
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

// Keeps a field's caret and selection end for the text of `generation`; ignored once the text
// has changed since. Does not wake the loop: nothing the application reads has changed.
void keep_caret(LocalStateInner& cell, uint64_t generation, size_t cursor, size_t anchor);

std::string get(const LocalStateInner& cell);
uint64_t generation(const LocalStateInner& cell);

}  // namespace local_state

}  // namespace mavo_ui::widget
