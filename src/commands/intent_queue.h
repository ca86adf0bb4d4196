#pragma once
// The list that controls push intents onto and the application drains once per event pass.
// Every control holds a handle; copying a handle shares the one list.

#include <memory>
#include <vector>

#include "commands/intent.h"

namespace reko {

// UI thread only. No operation keeps the list borrowed past its return, so a control may push
// while the application is still handling the intents it took earlier.
class IntentQueue {
public:
    IntentQueue();

    void push(Intent intent) const;

    // Every queued intent in push order; the queue is left empty.
    std::vector<Intent> take() const;

private:
    std::shared_ptr<std::vector<Intent>> list_;
};

}  // namespace reko
