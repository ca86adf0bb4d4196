#pragma once
// Reading the site's JSON answers into items. Each reader takes one whole answer body and never
// throws: a body that is not JSON (or nests too deeply) fails with a short reason, anything the
// answer leaves out or sends in a shape we do not know is skipped. The site serves two
// generations of item shapes (per-kind renderers and the newer lockup view models); both are read.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/site/items.h"

namespace mavo_site {

// Nesting deeper than this is refused; the site's answers stay near 40.
inline constexpr size_t k_max_json_depth = 128;

template <class T>
using Result = mavo::Result<T, std::string>;

// Videos, creators and playlists of a search answer, in answer order (shelves included).
Result<std::vector<Item>> read_search(std::string_view body);
// The videos of a browse answer (the trending list).
Result<std::vector<VideoItem>> read_video_list(std::string_view body);
// A creator's videos tab: the creator and its uploads.
Result<ChannelPage> read_channel_videos(std::string_view body);
// The watch page's answer: details, related videos and the token of the first comment page.
Result<VideoDetails> read_video_details(std::string_view body);
// One page of comments, in both the entity-payload form and the older renderer form.
Result<std::vector<CommentItem>> read_comments(std::string_view body);
// A playlist with its videos, from the first answer or from a reload of its items.
Result<PlaylistPage> read_playlist(std::string_view body);

// The status word of an error answer ("INVALID_ARGUMENT"), empty when there is none.
std::string read_error_status(std::string_view body);

}  // namespace mavo_site
