/*
 * Each copy of the queue shares the one Lists made in the constructor, so any control's push lands
 * where the application takes. A take swaps in an empty list and hands over the old one.
 */
#include "commands/intent_queue.h"

#include <utility>

namespace reko {

IntentQueue::IntentQueue() : lists_(std::make_shared<Lists>()) {}

void IntentQueue::push(Intent intent) const { lists_->intents.push_back(std::move(intent)); }

std::vector<Intent> IntentQueue::take() const { return std::exchange(lists_->intents, {}); }

void IntentQueue::push_shown(UnknownRecord record) const { lists_->shown.push_back(std::move(record)); }

std::vector<UnknownRecord> IntentQueue::take_shown() const { return std::exchange(lists_->shown, {}); }

}  // namespace reko
