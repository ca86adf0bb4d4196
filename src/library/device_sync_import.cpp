#include "library/device_sync_import.h"

#include "library/dispatch.h"
#include "platform/base/log.h"

namespace reko {

void import_device_sync_action(mavo_actions::ActionHost& host, mavo::doc::Document& doc, std::string_view document_id,
                               const RekoAction& action, bool& changed) {
    auto applied = dispatch_reko_action(host, doc, action, std::string(k_device_sync_import_source), std::string(document_id));
    if (!applied) {
        mavo::log::warn("reko::app", "refused a pulled Reko device-sync action", {mavo::log::field("error", applied.error().debug())});
        return;
    }
    changed = true;
}

}  // namespace reko
