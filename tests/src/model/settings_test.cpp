#include "model/settings_json.h"

#include <string>

#include <gtest/gtest.h>

namespace reko {
namespace {

using mavo::json::Json;

TEST(Settings, DefaultsHoldEveryCategoryAllSwitchesOnAndFullHd) {
    const Settings s = default_settings();
    ASSERT_EQ(s.sponsor_categories.size(), 8u);
    for (SponsorCategory c : k_all_sponsor_categories) {
        auto it = s.sponsor_categories.find(std::string(sponsor_category_api_name(c)));
        ASSERT_NE(it, s.sponsor_categories.end()) << sponsor_category_api_name(c);
        EXPECT_EQ(it->second, c == SponsorCategory::Filler ? SponsorMode::Disabled : SponsorMode::Skip);
    }
    for (Setting setting : k_all_settings) EXPECT_TRUE(s.get(setting)) << setting_name(setting);
    EXPECT_EQ(s.preferred_quality, "1080p");
    // A value built without the factory must not lose the filler default.
    EXPECT_EQ(Settings{}, s);
    // Reading the filler mode through the accessor on a default-constructed value gives the same
    // answer as the stored map.
    EXPECT_EQ(sponsor_category_mode(Settings{}, SponsorCategory::Filler), SponsorMode::Disabled);
}

TEST(Settings, SwitchesAreAddressedByTheirNumber) {
    // Each row pairs an enum value with the member it must address and with its key in the saved
    // document, so set and get can be checked against direct member access.
    const struct {
        Setting setting;
        bool Settings::*field;
        const char* key;
    } cases[] = {
        {Setting::SponsorBlock, &Settings::sponsorblock, "sponsorblock"},
        {Setting::DeArrow, &Settings::dearrow, "dearrow"},
        {Setting::DeArrowTitles, &Settings::dearrow_titles, "dearrow_titles"},
        {Setting::DeArrowThumbnails, &Settings::dearrow_thumbnails, "dearrow_thumbnails"},
        {Setting::ReturnDislike, &Settings::return_dislike, "return_dislike"},
        {Setting::Autoplay, &Settings::autoplay, "autoplay"},
        {Setting::ShowComments, &Settings::show_comments, "show_comments"},
    };
    for (const auto& c : cases) {
        Settings s;
        // Starting from the all-on default, turning one switch off and then turning that member
        // back on by hand must give the default again; any other switch touched by set would make
        // the comparison below fail.
        s.set(c.setting, false);
        EXPECT_FALSE(s.*c.field) << c.key;
        EXPECT_FALSE(s.get(c.setting)) << c.key;
        Settings others = s;
        others.*c.field = true;
        EXPECT_EQ(others, Settings{}) << c.key << " changed another switch";
        EXPECT_EQ(setting_document_key(c.setting), c.key);
    }
}

TEST(Settings, SponsorBlockOffDisablesEveryCategoryWithoutForgettingModes) {
    Settings s;
    // The intro mode is changed before switching off so the test can see that mode come back once
    // SponsorBlock is on again.
    s.sponsor_categories["intro"] = SponsorMode::Show;
    s.sponsorblock = false;
    for (SponsorCategory c : k_all_sponsor_categories) {
        EXPECT_EQ(sponsor_category_mode(s, c), SponsorMode::Disabled);
        EXPECT_FALSE(sponsor_category_skips(s, c));
        EXPECT_FALSE(sponsor_category_shows(s, c));
    }
    // Back on, the stored modes apply again: intro shows, sponsor skips by default, and filler
    // stays disabled.
    s.sponsorblock = true;
    EXPECT_EQ(sponsor_category_mode(s, SponsorCategory::Intro), SponsorMode::Show);
    EXPECT_TRUE(sponsor_category_shows(s, SponsorCategory::Intro));
    EXPECT_TRUE(sponsor_category_skips(s, SponsorCategory::Sponsor));
    EXPECT_EQ(sponsor_category_mode(s, SponsorCategory::Filler), SponsorMode::Disabled);
}

TEST(Settings, MissingCategoryReadsAsSkipAndCyclesThroughShowDisabledSkip) {
    Settings s;
    // With no stored entries at all, a category's mode falls back to skip.
    s.sponsor_categories.clear();
    EXPECT_EQ(sponsor_category_mode(s, SponsorCategory::Preview), SponsorMode::Skip);

    s.sponsorblock = false;  // cycling works on the stored handling even while switched off
    // Each cycle step moves Skip to Show, Show to Disabled and Disabled back to Skip; the first
    // step starts from the implied Skip and stores a new entry.
    const SponsorMode expected[] = {SponsorMode::Show, SponsorMode::Disabled, SponsorMode::Skip, SponsorMode::Show};
    for (SponsorMode mode : expected) {
        cycle_sponsor_category(s, SponsorCategory::Preview);
        EXPECT_EQ(s.sponsor_categories.at("preview"), mode);
    }
    // Only the cycled category gains an entry.
    EXPECT_EQ(s.sponsor_categories.size(), 1u);
}

TEST(Settings, QualityCycleWrapsAndTreatsForeignValuesAsTheFirst) {
    const struct {
        const char* current;
        const char* next;
        bool valid;
    } cases[] = {
        {"1080p", "720p", true}, {"720p", "480p", true}, {"480p", "auto", true},   {"auto", "1080p", true},
        {"", "720p", false},     {"4k", "720p", false},  {"1080P", "720p", false}, {" auto", "720p", false},
    };
    // Recognised values cycle 1080p, 720p, 480p, auto and back to 1080p; anything else, including
    // case or space variants, is invalid and steps as if it were 1080p, giving 720p.
    for (const auto& c : cases) {
        EXPECT_EQ(next_quality(c.current), c.next) << c.current;
        EXPECT_EQ(is_valid_quality(c.current), c.valid) << c.current;
    }
}

TEST(Settings, CategoryNamesDifferBetweenJsonServiceAndLabel) {
    // JSON uses the enum member name, the service uses a lowercase name (music_offtopic with an
    // underscore), and the label is the text shown to people.
    const struct {
        SponsorCategory category;
        const char* json;
        const char* api;
        const char* label;
    } cases[] = {
        {SponsorCategory::Sponsor, "Sponsor", "sponsor", "Sponsor"},
        {SponsorCategory::SelfPromo, "SelfPromo", "selfpromo", "Self-promo"},
        {SponsorCategory::Interaction, "Interaction", "interaction", "Interaction reminder"},
        {SponsorCategory::Intro, "Intro", "intro", "Intermission / intro"},
        {SponsorCategory::Outro, "Outro", "outro", "Endcards / outro"},
        {SponsorCategory::Preview, "Preview", "preview", "Preview / recap"},
        {SponsorCategory::MusicOfftopic, "MusicOfftopic", "music_offtopic", "Non-music section"},
        {SponsorCategory::Filler, "Filler", "filler", "Filler tangent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sponsor_category_to_json(c.category), Json(c.json));
        EXPECT_EQ(sponsor_category_api_name(c.category), c.api);
        EXPECT_EQ(sponsor_category_label(c.category), c.label);
        EXPECT_EQ(sponsor_category_from_api_name(c.api), c.category);
        auto back = sponsor_category_from_json(Json(c.json));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, c.category);
    }
    // The JSON reader accepts only the member-name form, so the service name is refused.
    EXPECT_FALSE(sponsor_category_from_json(Json("music_offtopic")));
}

TEST(Settings, ModeTextsAndJsonReading) {
    // Mode labels are display texts; the document word below is matched case-sensitively, so only
    // the lowercase form is read.
    EXPECT_EQ(sponsor_mode_label(SponsorMode::Skip), "Auto-skip");
    EXPECT_EQ(sponsor_mode_label(SponsorMode::Show), "Show");
    EXPECT_EQ(sponsor_mode_label(SponsorMode::Disabled), "Off");
    EXPECT_EQ(sponsor_mode_from_document_word("disabled"), SponsorMode::Disabled);
    EXPECT_EQ(sponsor_mode_from_document_word("Disabled"), std::nullopt);

    // A mode in JSON is accepted as its exact member name in a string, or as an object with that
    // one name as its only key and a null value; lowercase names, non-null values, two keys,
    // numbers, null and arrays are refused.
    const struct {
        const char* json;
        bool accepted;
    } cases[] = {
        {R"("Skip")", true},  {R"({"Skip":null})", true}, {R"("Disabled")", true},
        {R"("skip")", false}, {R"({"Skip":1})", false},   {R"({"Skip":null,"Show":null})", false},
        {R"(0)", false},      {R"(null)", false},         {R"(["Skip"])", false},
    };
    for (const auto& c : cases) {
        auto j = mavo::json::parse(c.json);
        ASSERT_TRUE(j) << c.json;
        EXPECT_EQ(sponsor_mode_from_json(*j).has_value(), c.accepted) << c.json;
    }
    auto refused = sponsor_mode_from_json(Json("skip"));
    ASSERT_FALSE(refused);
    // The refusal names the offending text and lists the three accepted names.
    EXPECT_EQ(refused.error(), "unknown variant `skip`, expected one of `Skip`, `Show`, `Disabled`");
}

TEST(Settings, SettingJsonUsesMemberNames) {
    // Every switch survives a round trip through JSON, whose form is the member name; the
    // lowercase document key is refused there.
    for (Setting s : k_all_settings) {
        auto back = setting_from_json(setting_to_json(s));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, s);
    }
    EXPECT_EQ(setting_to_json(Setting::SponsorBlock), Json("SponsorBlock"));
    EXPECT_FALSE(setting_from_json(Json("sponsorblock")));
}

}  // namespace
}  // namespace reko
