#pragma once
// The user's preferences and the vocabulary that names them: the seven switches (`Setting`),
// the SponsorBlock segment categories and what to do with each (`SponsorMode`).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace reko {

enum class Setting : uint8_t {
    SponsorBlock = 0,
    DeArrow = 1,
    DeArrowTitles = 2,
    DeArrowThumbnails = 3,
    ReturnDislike = 4,
    Autoplay = 5,
    ShowComments = 6,
};
inline constexpr std::array<Setting, 7> k_all_settings = {
    Setting::SponsorBlock,  Setting::DeArrow,  Setting::DeArrowTitles, Setting::DeArrowThumbnails,
    Setting::ReturnDislike, Setting::Autoplay, Setting::ShowComments,
};

enum class SponsorCategory : uint8_t {
    Sponsor = 0,
    SelfPromo = 1,
    Interaction = 2,
    Intro = 3,
    Outro = 4,
    Preview = 5,
    MusicOfftopic = 6,
    Filler = 7,
};
inline constexpr std::array<SponsorCategory, 8> k_all_sponsor_categories = {
    SponsorCategory::Sponsor, SponsorCategory::SelfPromo, SponsorCategory::Interaction,   SponsorCategory::Intro,
    SponsorCategory::Outro,   SponsorCategory::Preview,   SponsorCategory::MusicOfftopic, SponsorCategory::Filler,
};

enum class SponsorMode : uint8_t { Skip = 0, Show = 1, Disabled = 2 };
inline constexpr std::array<SponsorMode, 3> k_all_sponsor_modes = {SponsorMode::Skip, SponsorMode::Show,
                                                                   SponsorMode::Disabled};

inline constexpr std::array<std::string_view, 4> k_quality_values = {"1080p", "720p", "480p", "auto"};

// Every category present: "filler" off, the other seven skipped.
std::map<std::string, SponsorMode> default_sponsor_categories();

// A default-built value is the default settings, so no caller ends up with an empty category map
// (which would read every category, filler included, as skipped).
struct Settings {
    bool sponsorblock = true;
    std::map<std::string, SponsorMode> sponsor_categories = default_sponsor_categories();  // keyed by service name
    bool dearrow = true;
    bool dearrow_titles = true;
    bool dearrow_thumbnails = true;
    bool return_dislike = true;
    bool autoplay = true;
    bool show_comments = true;
    std::string preferred_quality = "1080p";

    // Whether videos go by their DeArrow title where they have one.
    bool community_titles() const { return dearrow && dearrow_titles; }

    // The switch numbered by `setting`.
    bool get(Setting setting) const;
    void set(Setting setting, bool enabled);

    bool operator==(const Settings&) const = default;
};

Settings default_settings();

// Member names as written in JSON ("SponsorBlock", "MusicOfftopic", "Skip").
std::string_view setting_name(Setting s);
std::string_view sponsor_category_name(SponsorCategory c);
std::string_view sponsor_mode_name(SponsorMode m);

// The shared document's key of a switch ("dearrow_titles").
std::string_view setting_document_key(Setting s);

std::string_view sponsor_category_label(SponsorCategory c);
std::string_view sponsor_category_api_name(SponsorCategory c);
std::optional<SponsorCategory> sponsor_category_from_api_name(std::string_view name);

std::string_view sponsor_mode_label(SponsorMode m);          // "Auto-skip", "Show", "Off"
std::string_view sponsor_mode_document_word(SponsorMode m);  // "skip", "show", "disabled"
std::optional<SponsorMode> sponsor_mode_from_document_word(std::string_view word);

// The mode the user chose for the category (Skip when none), whether SponsorBlock is on or not.
SponsorMode stored_sponsor_mode(const Settings& settings, SponsorCategory c);
// The mode in effect: Disabled while SponsorBlock is off.
SponsorMode sponsor_category_mode(const Settings& settings, SponsorCategory c);
bool sponsor_category_skips(const Settings& settings, SponsorCategory c);
bool sponsor_category_shows(const Settings& settings, SponsorCategory c);
// Skip, then Show, then Disabled, then Skip again.
SponsorMode next_sponsor_mode(SponsorMode mode);
void cycle_sponsor_category(Settings& settings, SponsorCategory c);

// The quality after `current` in cycle order; a foreign value counts as the first one.
std::string_view next_quality(std::string_view current);
bool is_valid_quality(std::string_view quality);

}  // namespace reko
