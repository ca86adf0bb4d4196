/*
 * Implements the shared text cell: publish swaps the text under the write lock and wakes the loop
 * after releasing it, keep_caret stores a caret only for its own generation, and readers take the
 * shared lock.
 */
#include "platform/ui/widget/local_state.h"

#include <limits>
#include <mutex>

namespace mavo_ui::widget::local_state {

LocalState create(std::string text) {
    auto cell = std::make_shared<LocalStateInner>();
    cell->text = std::move(text);
    return cell;
}

Published publish(LocalStateInner& cell, std::string text) {
    if (!cell.wake.authorize_publication()) return {false, generation(cell)};
    uint64_t published_generation = 0;
    {
        std::unique_lock guard(cell.lock);
        if (cell.generation == std::numeric_limits<uint64_t>::max()) return {false, cell.generation};
        cell.text = std::move(text);
        // Both reset to the maximum, read as the end of the text, so a field rebuilt on the new
        // text starts at its end.
        cell.cursor = cell.anchor = std::numeric_limits<size_t>::max();
        published_generation = ++cell.generation;
    }
    // Called after the guard's scope has closed, so the lock is not held while waking.
    cell.wake.wake();
    return {true, published_generation};
}

void keep_caret(LocalStateInner& cell, uint64_t generation, size_t cursor, size_t anchor) {
    std::unique_lock guard(cell.lock);
    // A caret from an older generation holds offsets into a text that is gone, so it is dropped.
    if (cell.generation != generation) return;
    cell.cursor = cursor;
    cell.anchor = anchor;
}

std::string get(const LocalStateInner& cell) {
    std::shared_lock guard(cell.lock);
    return cell.text;
}

uint64_t generation(const LocalStateInner& cell) {
    std::shared_lock guard(cell.lock);
    return cell.generation;
}

}  // namespace mavo_ui::widget::local_state
