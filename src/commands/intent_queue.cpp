#include "commands/intent_queue.h"

#include <utility>

namespace reko {

IntentQueue::IntentQueue() : list_(std::make_shared<std::vector<Intent>>()) {}

void IntentQueue::push(Intent intent) const { list_->push_back(std::move(intent)); }

std::vector<Intent> IntentQueue::take() const { return std::exchange(*list_, {}); }

}  // namespace reko
