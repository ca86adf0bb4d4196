#include "app/availability.h"

#include <string_view>

#include "action_tree/video_resource.h"

namespace reko {

bool VideoAwareAvailability::is_available(const mavo_actions::ActionBinding& binding) const {
    if (tree_.is_available(binding)) return true;
    constexpr std::string_view k_prefix = "reko.video:";
    std::string_view resource = binding.address().resource;
    if (resource.substr(0, k_prefix.size()) != k_prefix) return false;
    auto video = actions::build_video_resource(catalogue_, resource.substr(k_prefix.size()), false);
    if (!video) return false;
    const mavo_actions::ActionSpec* spec = video->find_action(binding.address().action);
    return spec != nullptr && spec->is_available();
}

}  // namespace reko
