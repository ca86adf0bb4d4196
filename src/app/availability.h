#pragma once
// Whether a bound control may still run, as the application answers it.

#include "model/catalogue.h"
#include "platform/actions/action_emitter.h"

namespace reko {

// The published tree lists at most 100 videos, yet every known video keeps its own resource: a
// control bound to a video past that cap (a queue button deep in a long feed) is checked against
// the video's resource built on its own, not dropped for being missing from the capped list.
class VideoAwareAvailability : public mavo_actions::AvailabilityContext {
public:
    VideoAwareAvailability(const mavo_actions::AvailabilityContext& tree, const Catalogue& catalogue)
        : tree_(tree), catalogue_(catalogue) {}

    bool is_available(const mavo_actions::ActionBinding& binding) const override;

private:
    const mavo_actions::AvailabilityContext& tree_;
    const Catalogue& catalogue_;
};

}  // namespace reko
