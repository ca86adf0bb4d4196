/*
 * Renders records as field-by-field text for log notes and test output, and holds the two small
 * record rules the header declares. Each debug_string writes the type name, then every field in
 * declaration order. Text is quoted through debug_quote, optionals print as Some(...) or None,
 * lists go through debug_list, and the audience and segment category print by member name. The
 * stream operators only forward to debug_string, so logs and test output show the same text.
 */
#include "model/records.h"

#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "platform/base/text.h"

namespace reko {
namespace {

using mavo::text::debug_quote;

// Non-finite values get fixed words before any formatting. A whole value such as 18 takes the
// one-decimal branch and prints "18.0"; 18.25 falls to the shortest form, "18.25". Whole values of
// magnitude 1e16 or more skip the ".0" branch and also use the shortest form.
std::string debug_double(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Whole numbers keep a ".0" so a start of 18 seconds still reads as a floating-point value.
    if (v == std::trunc(v) && std::fabs(v) < 1e16) return fmt::format("{:.1f}", v);
    return fmt::format("{}", v);
}

std::string debug_bool(bool v) { return v ? "true" : "false"; }

std::string debug_optional(const std::optional<std::string>& v) {
    return v ? fmt::format("Some({})", debug_quote(*v)) : std::string("None");
}

// Calls the debug_string overload for the element type, so one template serves both Segment and
// Comment lists. Items are joined by ", " with no trailing separator, and an empty list prints as
// "[]".
template <class T>
std::string debug_list(const std::vector<T>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += debug_string(items[i]);
    }
    out += "]";
    return out;
}

// Mirrors the enum's member names. The return after the switch covers a value outside the three
// members, which prints as Views.
std::string_view audience_name(Audience audience) {
    switch (audience) {
        case Audience::Views:
            return "Views";
        case Audience::Watching:
            return "Watching";
        case Audience::Waiting:
            return "Waiting";
    }
    return "Views";
}

}  // namespace

// A creator without a handle of its own carries its id or nothing there, so both cases count as no
// handle. With handle "@name" and id "abc" this is true; with a handle equal to the id, or an
// empty one, it is false.
bool has_handle(const Channel& channel) { return !channel.handle.empty() && channel.handle != channel.id; }

// An engaged dearrow_title wins even when it is empty. The returned reference points into this
// video, so it is only valid while the video lives.
const std::string& Video::display_title(bool use_community_title) const {
    return use_community_title && dearrow_title ? *dearrow_title : title;
}

// Braces are doubled so that fmt prints them literally. Start and end go through debug_double, so
// whole seconds keep their ".0".
std::string debug_string(const Segment& s) {
    return fmt::format("Segment {{ category: {}, start: {}, end: {}, votes: {} }}", sponsor_category_name(s.category),
                       debug_double(s.start), debug_double(s.end), s.votes);
}

std::string debug_string(const Comment& c) {
    return fmt::format(
        "Comment {{ author: {}, initials: {}, text: {}, likes: {}, time_ago: {}, pinned: {}, hearted: {}, replies: {} "
        "}}",
        debug_quote(c.author), debug_quote(c.initials), debug_quote(c.text), c.likes, debug_quote(c.time_ago),
        debug_bool(c.pinned), debug_bool(c.hearted), c.replies);
}

std::string debug_string(const Video& v) {
    return fmt::format(
        "Video {{ id: {}, title: {}, dearrow_title: {}, channel_id: {}, channel_name: {}, channel_seed: {}, "
        "channel_avatar_url: {}, views: {}, published: {}, duration: {}, description: {}, likes: {}, seed: {}, "
        "thumbnail_url: {}, category: {}, dearrow_thumb: {}, sponsor: {}, comments: {}, live: {}, audience: {} }}",
        debug_quote(v.id), debug_quote(v.title), debug_optional(v.dearrow_title), debug_quote(v.channel_id),
        debug_quote(v.channel_name), debug_quote(v.channel_seed), debug_quote(v.channel_avatar_url), v.views,
        debug_quote(v.published), v.duration, debug_quote(v.description), v.likes, debug_quote(v.seed),
        debug_quote(v.thumbnail_url), debug_quote(v.category), debug_bool(v.dearrow_thumb), debug_list(v.sponsor),
        debug_list(v.comments), debug_bool(v.live), audience_name(v.audience));
}

std::string debug_string(const Channel& c) {
    return fmt::format(
        "Channel {{ id: {}, name: {}, handle: {}, subscribers: {}, verified: {}, description: {}, seed: {}, "
        "avatar_url: {}, banner_url: {} }}",
        debug_quote(c.id), debug_quote(c.name), debug_quote(c.handle), c.subscribers, debug_bool(c.verified),
        debug_quote(c.description), debug_quote(c.seed), debug_quote(c.avatar_url), debug_quote(c.banner_url));
}

std::ostream& operator<<(std::ostream& out, const Segment& segment) { return out << debug_string(segment); }
std::ostream& operator<<(std::ostream& out, const Comment& comment) { return out << debug_string(comment); }
std::ostream& operator<<(std::ostream& out, const Video& video) { return out << debug_string(video); }
std::ostream& operator<<(std::ostream& out, const Channel& channel) { return out << debug_string(channel); }

}  // namespace reko
