#pragma once
// The command line as the application's factory and window-size callback see it: the boolean and
// valued switches the application declared, and the window size the launcher was asked for.
//
// Forms accepted: "--name" for a boolean switch; "--name value" or "--name=value" for a valued
// one; "--size WxH" (or "--size=WxH") for the launcher's explicit window size. A switch given
// twice keeps its last value. Anything else is ignored with a warning, so a stray argument
// never stops the window from opening.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mavo_ui::launch {

struct WindowSize {
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const WindowSize&) const = default;
};

class LaunchArgs {
public:
    // The launcher's own switch for an explicit window size.
    static constexpr std::string_view k_size_switch = "--size";
    // Larger sides are refused: no display has them and the window could not be made.
    static constexpr uint32_t k_max_side = 16384;

    LaunchArgs() = default;

    // `args` is the process's argument list, the program path first.
    static LaunchArgs parse(std::span<const std::string> args, std::span<const std::string> boolean_switches,
                            std::span<const std::string> valued_switches);

    // Switch names include their leading "--".
    bool has(std::string_view name) const { return flags_.contains(name); }
    std::optional<std::string_view> value(std::string_view name) const;
    std::optional<WindowSize> explicit_size() const { return size_; }

    // "1280x800" to a size; none for anything else, a zero side or a side above k_max_side.
    static std::optional<WindowSize> parse_size(std::string_view text);

    // Whether any declared switch or an explicit size was given.
    bool empty() const { return flags_.empty() && values_.empty() && !size_; }

private:
    std::set<std::string, std::less<>> flags_;
    std::map<std::string, std::string, std::less<>> values_;
    std::optional<WindowSize> size_;
};

}  // namespace mavo_ui::launch
