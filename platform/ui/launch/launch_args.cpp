/*
 * Turns the process's argument list into a LaunchArgs. Each argument after the program path is
 * split at its first '=' when it starts with "--", then classified as the size switch, a declared
 * valued switch or a declared boolean switch. A valued switch without an inline value takes the
 * next argument. Anything that fits none of these is logged through ignore and skipped, and
 * parsing goes on with the next argument.
 */
#include "platform/ui/launch/launch_args.h"

#include <algorithm>
#include <charconv>

#include "platform/base/log.h"

namespace mavo_ui::launch {

namespace {

constexpr std::string_view k_log_target = "mavo_ui::launch";

bool listed(std::span<const std::string> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// from_chars takes digits only, with no sign or space, and ptr != end refuses trailing text. So
// "12px" and " 12" fail, "0800" gives 800, and "16385" is over k_max_side.
std::optional<uint32_t> parse_side(std::string_view text) {
    uint32_t v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || v == 0 || v > LaunchArgs::k_max_side) return std::nullopt;
    return v;
}

void ignore(std::string_view argument, std::string_view why) {
    mavo::log::warn(k_log_target, "ignoring command-line argument",
                    {mavo::log::field("argument", argument), mavo::log::field("reason", why)});
}

}  // namespace

std::optional<WindowSize> LaunchArgs::parse_size(std::string_view text) {
    // Splits at the first 'x': "1280x800" gives 1280 and 800, while "1280x800x2" fails because the
    // height text "800x2" leaves characters unread.
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto width = parse_side(text.substr(0, x));
    auto height = parse_side(text.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return WindowSize{*width, *height};
}

LaunchArgs LaunchArgs::parse(std::span<const std::string> args, std::span<const std::string> boolean_switches,
                             std::span<const std::string> valued_switches) {
    LaunchArgs out;
    // Starts at 1 to skip the program path.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        // Only "--" arguments are split: "--name=" gives an empty inline value, and "-n=1" stays
        // whole and ends up unknown.
        if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }

        const bool is_size = name == k_size_switch;
        if (!is_size && !listed(valued_switches, name)) {
            if (!inline_value && listed(boolean_switches, name))
                out.flags_.emplace(name);
            else
                ignore(arg,
                       inline_value && listed(boolean_switches, name) ? "switch takes no value" : "unknown switch");
            continue;
        }

        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it is, so in "--out --size" the value of "--out" is
            // "--size".
            value = args[++i];
        } else {
            ignore(arg, "switch needs a value");
            continue;
        }

        if (is_size) {
            if (auto size = parse_size(value))
                out.size_ = size;
            else
                ignore(value, "window size is not WIDTHxHEIGHT");
        } else {
            // insert_or_assign keeps the last value of a repeated switch.
            out.values_.insert_or_assign(std::string(name), std::string(value));
        }
    }
    return out;
}

std::optional<std::string_view> LaunchArgs::value(std::string_view name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return std::string_view(it->second);
}

}  // namespace mavo_ui::launch
