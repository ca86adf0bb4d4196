/*
 * Serves each backend query from the catalogue this backend owns, using the catalogue's own
 * lookups. Each method copies the videos or channel those lookups point at into a CataloguePage. A
 * video or channel id the catalogue lacks comes back as a BackendError that names the id. Search,
 * related and trending always return a page, which may be empty.
 */
#include "sample/sample_backend.h"

#include <algorithm>

#include <fmt/format.h>

#include "sample/catalogue.h"

namespace reko::sample {
namespace {

// Pages own their videos, so every pointer the catalogue handed back is dereferenced into a copy,
// keeping the order of found.
std::vector<Video> copies(const std::vector<const Video*>& found) {
    std::vector<Video> out;
    out.reserve(found.size());
    for (const Video* v : found) out.push_back(*v);
    return out;
}

}  // namespace

SampleBackend::SampleBackend() : catalogue_(sample::catalogue()) {}

std::string_view SampleBackend::name() const { return "offline sample"; }

BackendResult<CataloguePage> SampleBackend::search(std::string_view query) const {
    return CataloguePage{catalogue_page::Videos{copies(catalogue_.search_videos(query))}};
}

BackendResult<CataloguePage> SampleBackend::video(std::string_view id) const {
    const Video* found = catalogue_.find_video(id);
    if (found == nullptr) return mavo::err(BackendError(fmt::format("no sample video {}", id)));
    return CataloguePage{catalogue_page::Video{*found}};
}

BackendResult<CataloguePage> SampleBackend::channel(std::string_view id) const {
    const Channel* found = catalogue_.find_channel(id);
    if (found == nullptr) return mavo::err(BackendError(fmt::format("no sample channel {}", id)));
    return CataloguePage{catalogue_page::Channel{*found, copies(catalogue_.channel_uploads(id))}};
}

BackendResult<CataloguePage> SampleBackend::related(std::string_view id) const {
    return CataloguePage{catalogue_page::Videos{copies(catalogue_.related_videos(id))}};
}

BackendResult<CataloguePage> SampleBackend::trending() const {
    catalogue_page::Videos page{catalogue_.videos};
    // The sort works on the copied list in page, so catalogue_ keeps its order; stable_sort keeps
    // catalogue order among videos with equal view counts.
    std::stable_sort(page.videos.begin(), page.videos.end(),
                     [](const Video& a, const Video& b) { return a.views > b.views; });
    return CataloguePage{std::move(page)};
}

}  // namespace reko::sample
