/*
 * Builds catalogue records with fixed filler values, so a screen test names only the fields it
 * checks. It also finds which of several candidate texts a widget tree shows. Each builder copies
 * the id into `seed`.
 */
#pragma once
// Small records for the screen tests and the notice-block lookup they share.

#include <initializer_list>
#include <optional>
#include <string>

#include "model/catalogue.h"
#include "tests/support/ui/screen_harness.h"

namespace reko::testing {

// `channel_name` is derived from the channel id, so "ch_b" gives "Creator ch_b". Views, age and
// duration are always the same values.
inline Video make_video(std::string id, std::string title, std::string channel_id = "ch_a") {
    Video v;
    v.id = std::move(id);
    v.title = std::move(title);
    v.seed = v.id;
    v.channel_id = std::move(channel_id);
    v.channel_name = "Creator " + v.channel_id;
    v.views = 1200;
    v.published = "2 days ago";
    v.duration = 125;
    return v;
}

inline Channel make_channel(std::string id, std::string name, std::string handle, uint64_t subscribers = 0) {
    Channel c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.handle = std::move(handle);
    c.subscribers = subscribers;
    c.seed = c.id;
    return c;
}

inline Playlist make_playlist(std::string id, std::string title, std::vector<std::string> video_ids) {
    Playlist p;
    p.id = std::move(id);
    p.title = std::move(title);
    p.channel_id = "ch_a";
    p.channel_name = "Creator ch_a";
    p.seed = p.id;
    // The count is read before the move below, because after the move `video_ids` may be left
    // empty.
    p.video_count = video_ids.size();
    p.video_ids = std::move(video_ids);
    return p;
}

// The first of the given texts the tree shows.
inline std::optional<std::string> first_text_of(const mavo_ui::widget::Widget& root,
                                                std::initializer_list<std::string_view> texts) {
    // The earliest match in argument order wins, not the earliest in the tree. No match, or an
    // empty list, yields nullopt.
    for (std::string_view t : texts)
        if (find_text(root, t)) return std::string(t);
    return std::nullopt;
}

}  // namespace reko::testing
