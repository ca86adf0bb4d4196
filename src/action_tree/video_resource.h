#pragma once
// A video as the registry offers it: open, like, queue, mark watched, download and share, and on
// the watch page its first comments with like and reply.

#include <optional>
#include <string>
#include <string_view>

#include "model/catalogue.h"
#include "model/records.h"
#include "platform/actions/resource.h"

namespace reko::actions {

inline constexpr size_t k_comment_limit = 50;

// None when the catalogue does not know the id.
std::optional<mavo_actions::Resource> build_video_resource(const Catalogue& catalogue, std::string_view video_id,
                                                           bool with_comments);

// "<video id>#" and 16 hex digits. Comments carry no id of their own, so the key is derived from
// what identifies one on its video; it also keys the comment's like state in the catalogue.
std::string comment_key(std::string_view video_id, const Comment& comment);

// "Author: text" with the text's white space collapsed and a long text shortened, ready for the
// registry.
std::string comment_label(const Comment& comment);

}  // namespace reko::actions
