/*
 * Supplies the Settings switch accessors, the name tables for switches, SponsorBlock categories
 * and modes, the rules that decide which mode a category is in, and the JSON conversions for the
 * three enums. Each table is indexed by its enum's numeric value, so table order must follow the
 * enum order in settings.h. Lookups by name scan a table and return nothing for an unknown string.
 * A category's stored mode is read from the map by its service name, and the mode in effect puts
 * the SponsorBlock switch above it.
 */
#include "model/settings_json.h"

namespace reko {
namespace {

// The JSON member names here and the shared document keys below name the same switches, both in
// Setting's order.
constexpr std::array<std::string_view, 7> k_setting_names = {
    "SponsorBlock", "DeArrow", "DeArrowTitles", "DeArrowThumbnails", "ReturnDislike", "Autoplay", "ShowComments",
};
constexpr std::array<std::string_view, 7> k_setting_keys = {
    "sponsorblock", "dearrow", "dearrow_titles", "dearrow_thumbnails", "return_dislike", "autoplay", "show_comments",
};
// The category tables run in SponsorCategory order. They hold the JSON names, the service names
// used as map keys and by sponsor_category_from_api_name, and the labels.
constexpr std::array<std::string_view, 8> k_category_names = {
    "Sponsor", "SelfPromo", "Interaction", "Intro", "Outro", "Preview", "MusicOfftopic", "Filler",
};
constexpr std::array<std::string_view, 8> k_category_api = {
    "sponsor", "selfpromo", "interaction", "intro", "outro", "preview", "music_offtopic", "filler",
};
constexpr std::array<std::string_view, 8> k_category_labels = {
    "Sponsor",          "Self-promo",      "Interaction reminder", "Intermission / intro",
    "Endcards / outro", "Preview / recap", "Non-music section",    "Filler tangent",
};
constexpr std::array<std::string_view, 3> k_mode_names = {"Skip", "Show", "Disabled"};
constexpr std::array<std::string_view, 3> k_mode_labels = {"Auto-skip", "Show", "Off"};
constexpr std::array<std::string_view, 3> k_mode_words = {"skip", "show", "disabled"};

// Shared by the three enum readers. The tag's index in the names table becomes the enum value, and
// expect_unit rejects a member that carries content.
template <class E, size_t N>
mavo::Result<E> unit_member_from_json(const mavo::json::Json& j, const std::array<std::string_view, N>& names,
                                      std::string_view enum_name) {
    auto v = mavo::json::read_variant(j, names, enum_name);
    if (!v) return mavo::err(v.error());
    if (auto u = mavo::json::expect_unit(*v); !u) return mavo::err(u.error());
    return static_cast<E>(v->index);
}

}  // namespace

bool Settings::get(Setting s) const {
    switch (s) {
        case Setting::SponsorBlock:
            return sponsorblock;
        case Setting::DeArrow:
            return dearrow;
        case Setting::DeArrowTitles:
            return dearrow_titles;
        case Setting::DeArrowThumbnails:
            return dearrow_thumbnails;
        case Setting::ReturnDislike:
            return return_dislike;
        case Setting::Autoplay:
            return autoplay;
        case Setting::ShowComments:
            return show_comments;
    }
    // Reached only for a value outside the seven members, which reads as off.
    return false;
}

// A value outside the seven members leaves every switch unchanged.
void Settings::set(Setting s, bool enabled) {
    switch (s) {
        case Setting::SponsorBlock:
            sponsorblock = enabled;
            break;
        case Setting::DeArrow:
            dearrow = enabled;
            break;
        case Setting::DeArrowTitles:
            dearrow_titles = enabled;
            break;
        case Setting::DeArrowThumbnails:
            dearrow_thumbnails = enabled;
            break;
        case Setting::ReturnDislike:
            return_dislike = enabled;
            break;
        case Setting::Autoplay:
            autoplay = enabled;
            break;
        case Setting::ShowComments:
            show_comments = enabled;
            break;
    }
}

// Builds the map under service names: "music_offtopic" maps to Skip and "filler" to Disabled. The
// map ends with one entry for each of the eight categories.
std::map<std::string, SponsorMode> default_sponsor_categories() {
    std::map<std::string, SponsorMode> modes;
    for (auto c : k_all_sponsor_categories) {
        modes[std::string(sponsor_category_api_name(c))] =
            c == SponsorCategory::Filler ? SponsorMode::Disabled : SponsorMode::Skip;
    }
    return modes;
}

Settings default_settings() { return Settings{}; }

std::string_view setting_name(Setting s) { return k_setting_names[static_cast<size_t>(s)]; }
// Each of these name functions indexes its table by the enum value, so the argument must be one of
// the enum's members.
std::string_view sponsor_category_name(SponsorCategory c) { return k_category_names[static_cast<size_t>(c)]; }
std::string_view sponsor_mode_name(SponsorMode m) { return k_mode_names[static_cast<size_t>(m)]; }
std::string_view setting_document_key(Setting s) { return k_setting_keys[static_cast<size_t>(s)]; }
std::string_view sponsor_category_label(SponsorCategory c) { return k_category_labels[static_cast<size_t>(c)]; }
std::string_view sponsor_category_api_name(SponsorCategory c) { return k_category_api[static_cast<size_t>(c)]; }
std::string_view sponsor_mode_label(SponsorMode m) { return k_mode_labels[static_cast<size_t>(m)]; }
std::string_view sponsor_mode_document_word(SponsorMode m) { return k_mode_words[static_cast<size_t>(m)]; }

std::optional<SponsorCategory> sponsor_category_from_api_name(std::string_view name) {
    for (size_t i = 0; i < k_category_api.size(); ++i) {
        if (k_category_api[i] == name) return static_cast<SponsorCategory>(i);
    }
    return std::nullopt;
}

std::optional<SponsorMode> sponsor_mode_from_document_word(std::string_view word) {
    for (size_t i = 0; i < k_mode_words.size(); ++i) {
        if (k_mode_words[i] == word) return static_cast<SponsorMode>(i);
    }
    return std::nullopt;
}

// A category missing from the map reads as Skip, not as its default. A map without a "filler"
// entry therefore skips filler, although the defaults turn it off.
SponsorMode stored_sponsor_mode(const Settings& settings, SponsorCategory c) {
    auto it = settings.sponsor_categories.find(std::string(sponsor_category_api_name(c)));
    return it == settings.sponsor_categories.end() ? SponsorMode::Skip : it->second;
}

// The master switch wins over the stored choice. With sponsorblock off every category reads as
// Disabled, while the stored modes stay as they were for when it is turned back on.
SponsorMode sponsor_category_mode(const Settings& settings, SponsorCategory c) {
    if (!settings.sponsorblock) return SponsorMode::Disabled;
    return stored_sponsor_mode(settings, c);
}

bool sponsor_category_skips(const Settings& settings, SponsorCategory c) {
    return sponsor_category_mode(settings, c) == SponsorMode::Skip;
}

bool sponsor_category_shows(const Settings& settings, SponsorCategory c) {
    return sponsor_category_mode(settings, c) == SponsorMode::Show;
}

SponsorMode next_sponsor_mode(SponsorMode mode) {
    switch (mode) {
        case SponsorMode::Skip:
            return SponsorMode::Show;
        case SponsorMode::Show:
            return SponsorMode::Disabled;
        case SponsorMode::Disabled:
            return SponsorMode::Skip;
    }
    return SponsorMode::Skip;
}

// Advances from the stored mode, not the effective one, so cycling while SponsorBlock is off still
// moves Skip to Show. The result is written back and adds the key if it was missing: a category
// absent from the map reads as Skip and becomes Show.
void cycle_sponsor_category(Settings& settings, SponsorCategory c) {
    settings.sponsor_categories[std::string(sponsor_category_api_name(c))] =
        next_sponsor_mode(stored_sponsor_mode(settings, c));
}

// Wraps from the last value to the first, so "auto" is followed by "1080p" and "720p" by "480p".
// An unknown value counts as the first, so the result is the second, "720p".
std::string_view next_quality(std::string_view current) {
    for (size_t i = 0; i < k_quality_values.size(); ++i) {
        if (k_quality_values[i] == current) return k_quality_values[(i + 1) % k_quality_values.size()];
    }
    return k_quality_values[1];
}

bool is_valid_quality(std::string_view quality) {
    for (auto q : k_quality_values) {
        if (q == quality) return true;
    }
    return false;
}

// Members without payload are written as their bare name string, for example
// Setting::DeArrowTitles as "DeArrowTitles". The readers below accept only those names.
mavo::json::Json setting_to_json(Setting s) { return std::string(setting_name(s)); }
mavo::json::Json sponsor_category_to_json(SponsorCategory c) { return std::string(sponsor_category_name(c)); }
mavo::json::Json sponsor_mode_to_json(SponsorMode m) { return std::string(sponsor_mode_name(m)); }

mavo::Result<Setting> setting_from_json(const mavo::json::Json& j) {
    return unit_member_from_json<Setting>(j, k_setting_names, "Setting");
}
mavo::Result<SponsorCategory> sponsor_category_from_json(const mavo::json::Json& j) {
    return unit_member_from_json<SponsorCategory>(j, k_category_names, "SponsorCategory");
}
mavo::Result<SponsorMode> sponsor_mode_from_json(const mavo::json::Json& j) {
    return unit_member_from_json<SponsorMode>(j, k_mode_names, "SponsorMode");
}

}  // namespace reko
