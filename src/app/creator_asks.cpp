#include "app/creator_asks.h"

#include <algorithm>

namespace reko {

bool CreatorAsks::may_ask(std::string_view id, Clock::time_point now) const {
    const auto entry = std::ranges::find(entries_, id, &Entry::id);
    if (entry == entries_.end()) return true;
    switch (entry->state) {
        case State::Pending:
            return false;
        case State::Answered:
            return now - entry->at >= k_answer_fresh;
        case State::Failed:
            return now - entry->at >= k_failure_rest;
    }
    return true;
}

void CreatorAsks::asked(std::string_view id, Clock::time_point now) { remember(id, State::Pending, now); }
void CreatorAsks::answered(std::string_view id, Clock::time_point now) { remember(id, State::Answered, now); }
void CreatorAsks::failed(std::string_view id, Clock::time_point now) { remember(id, State::Failed, now); }

void CreatorAsks::forget_pending() {
    std::erase_if(entries_, [](const Entry& entry) { return entry.state == State::Pending; });
}

void CreatorAsks::remember(std::string_view id, State state, Clock::time_point now) {
    if (id.empty()) return;
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
    if (entries_.size() >= k_remembered) entries_.erase(entries_.begin());
    entries_.push_back(Entry{std::string(id), state, now});
}

}  // namespace reko
