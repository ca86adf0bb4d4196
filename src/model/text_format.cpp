#include "model/text_format.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/base/fnv.h"
#include "platform/base/text.h"
#include "platform/ui/format.h"

namespace reko {
namespace {

// Longest page path a pasted link may carry; longer text is not a link someone copied.
constexpr size_t k_max_link_path_bytes = 232;

std::optional<std::string> after_prefix(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    return std::string(text.substr(prefix.size()));
}

uint64_t saturating_whole_seconds(double seconds) {
    if (!(seconds > 0)) return 0;  // also NaN
    // 2^64 is exactly representable; every double below it converts without overflow.
    if (seconds >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(seconds);
}

}  // namespace

std::string format_views(uint64_t count) { return fmt::format("{} views", mavo_ui::format::compact_count(count)); }

std::optional<std::string> format_subscribers(uint64_t count) {
    if (count == 0) return std::nullopt;
    return fmt::format("{} subscribers", mavo_ui::format::compact_count(count));
}

std::string format_duration(double seconds) { return mavo_ui::format::timecode(saturating_whole_seconds(seconds)); }

std::string fold_case(std::string_view text) { return mavo::text::fold_case(text); }

std::string watch_deep_link(std::string_view video_id) {
    return fmt::format("{}{}", k_watch_deep_link_prefix, video_id);
}

std::string channel_deep_link(std::string_view channel_id) {
    return fmt::format("{}{}", k_channel_deep_link_prefix, channel_id);
}

std::optional<std::string> parse_watch_link(std::string_view text) {
    return after_prefix(text, k_watch_deep_link_prefix);
}

std::optional<std::string> parse_channel_link(std::string_view text) {
    return after_prefix(text, k_channel_deep_link_prefix);
}

std::string reply_id(std::string_view comment_id, std::string_view reply_text) {
    // The separator byte never occurs in UTF-8, so ("ab", "cabc") and ("abca", "bc") differ.
    uint64_t hash = mavo::Fnv1a64().add(comment_id).add_byte(0xff).add(reply_text).value();
    return fmt::format("reply-{:016x}", hash);
}

std::optional<std::string> normalize_video_link(std::string_view text) {
    std::string_view link = mavo::text::trim(text);
    for (std::string_view prefix : k_site_web_prefixes) {
        if (!link.starts_with(prefix)) continue;
        std::string_view path = link.substr(prefix.size());
        if (path.empty() || path.size() > k_max_link_path_bytes) return std::nullopt;
        // Links reach us from paired devices; nothing that is not clean text goes on.
        if (mavo::text::has_control_char(path) || !mavo::text::is_valid_utf8(path)) return std::nullopt;
        return fmt::format("{}{}", k_site_canonical_prefix, path);
    }
    return std::nullopt;
}

}  // namespace reko
