/*
 * Supplies a factory whose every call fails, for builds without a video-site client.
 */
#include "backend/site_backend.h"

namespace reko {

SiteBackendFactory site_backend_unavailable() {
    return []() -> BackendResult<std::unique_ptr<SiteBackend>> {
        return mavo::err(BackendError("no video-site client in this build"));
    };
}

}  // namespace reko
