#pragma once
// The lists the page's controls tell the application through, drained by the application: the
// intents controls push when activated (once per event pass), and the records the page shows
// without knowing them yet, told as they first come into view (once per frame). Every control
// holds a handle; copying a handle shares the one pair of lists.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/intent.h"

namespace reko {

// A record the page shows from its name alone: a subscribed creator or a watched video the
// catalogue does not know, which the application may ask the backend for.
struct UnknownRecord {
    enum class Kind : uint8_t { Creator, Video };
    Kind kind = Kind::Video;
    // The video id, or the creator's id, handle or address as the page names it.
    std::string key;
    bool operator==(const UnknownRecord&) const = default;
};

// UI thread only. No operation keeps a list borrowed past its return, so a control may push
// while the application is still handling the intents it took earlier.
class IntentQueue {
public:
    IntentQueue();

    void push(Intent intent) const;
    // Every queued intent in push order; the queue is left empty.
    std::vector<Intent> take() const;

    void push_shown(UnknownRecord record) const;
    // Every record told since the last take, in the order they came into view.
    std::vector<UnknownRecord> take_shown() const;
    bool has_shown() const { return !lists_->shown.empty(); }

private:
    struct Lists {
        std::vector<Intent> intents;
        std::vector<UnknownRecord> shown;
    };
    std::shared_ptr<Lists> lists_;
};

}  // namespace reko
