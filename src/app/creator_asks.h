#pragma once
// What became of the creator pages asked for lately: a page that shows a creator asks for the
// creator's page (a whole listing of its uploads) at most once while the answer is fresh, and not
// again soon after it failed. Only the creators asked for most recently are remembered, so the
// memory stays the same size however many creators the user comes across.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reko {

class CreatorAsks {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr size_t k_remembered = 256;
    // Subscriber counts and avatars change slowly; the uploads arrive with the creator's own page.
    static constexpr std::chrono::minutes k_answer_fresh{30};
    // A creator the site refused, or that took too long, is left alone for a while.
    static constexpr std::chrono::minutes k_failure_rest{5};

    // The creator was never asked for, its answer has grown old, or it failed long enough ago;
    // not while an ask is on its way.
    bool may_ask(std::string_view id, Clock::time_point now) const;

    void asked(std::string_view id, Clock::time_point now);
    void answered(std::string_view id, Clock::time_point now);
    void failed(std::string_view id, Clock::time_point now);
    // The page that asked was left, and the fetch worker lets go of listings nobody waits for: an
    // ask still on its way may never be answered, so the next page that needs it asks again.
    void forget_pending();

    size_t size() const { return entries_.size(); }

private:
    enum class State : uint8_t { Pending, Answered, Failed };
    struct Entry {
        std::string id;
        State state = State::Pending;
        Clock::time_point at;
    };

    // Remembers the state as the newest; the least recent entry goes when the memory is full.
    void remember(std::string_view id, State state, Clock::time_point now);

    // Least recently changed first.
    std::vector<Entry> entries_;
};

}  // namespace reko
