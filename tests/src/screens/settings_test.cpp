/*
 * Tests for the settings screen, which is built by screens::settings from a catalogue, a sync
 * status, an invite buffer and the current time. SettingsFixture holds that state; each test
 * changes it, rebuilds the page with page(), and checks the widget tree or the intents a click
 * pushes onto the queue. The device rows, the pairing invite field and the status line are checked
 * against the status kinds and peer flags. The playback, sponsor-category and title-and-thumbnail
 * switches are checked too. The last tests hand a real DeviceSyncHandle and GrayjayTransport an
 * invite typed or pasted into the field.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/ui/widget/text_input.h"
#include "screens/settings.h"
#include "sync/device_identity.h"
#include "sync/grayjay_transport.h"
#include "widgets/controls.h"

namespace {

using reko::Catalogue;
using reko::Intent;
using reko::IntentQueue;
using reko::PeerRecord;
using reko::Setting;
using reko::SponsorCategory;
using reko::SponsorMode;
using reko::SyncStatus;
using reko::screens::Flex;
using reko::screens::Scrollable;
using reko::testing::find_all;
using reko::testing::find_by_id;
using reko::testing::find_id_as;
using reko::testing::find_text;
using reko::testing::ids_with_prefix;
using reko::testing::Window;
using reko::widgets::Switch;
namespace screens = reko::screens;
namespace ui = mavo_ui::widget;

// Fixed clock in seconds, so the ages worked out from last_sync_at are stable, for example k_now -
// 300 is five minutes old.
constexpr int64_t k_now = 1'700'000'000;

// Builds a peer that has approved_at set and no pending or revoked flag, so the page lists it as
// an approved device with a revoke button unless a test sets more fields.
PeerRecord peer(std::string id, std::string name) {
    PeerRecord p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.approved_at = 1;
    return p;
}

// Holds everything screens::settings reads. The status starts ready with no own key and no peers.
// The invite buffer is shared, so the field and the test see the same text.
struct SettingsFixture : ::testing::Test {
    ui::Theme theme = ui::Theme::dark();
    IntentQueue intents;
    Catalogue catalogue;
    SyncStatus sync{"Approved devices are ready to sync.", std::nullopt, {}, reko::sync_kind::k_ready};
    screens::InviteBuffer invite = std::make_shared<ui::text_input::TextBuffer>();

    // Rebuilds the page from the fixture's current state; tests change fields first and then call
    // this again.
    Scrollable page() { return screens::settings(catalogue, theme, intents, sync, invite, k_now); }

    // The page with the handle's status and invite buffer.
    Scrollable page_of(const reko::DeviceSyncHandle& handle) {
        // Takes the handle's buffer as the invite, so text typed into the field reaches the
        // handle.
        invite = handle.pending_invite();
        sync = handle.status();
        return page();
    }

    // The invite field of the page, laid out in the window and clicked into.
    const ui::text_input::TextInput* focused_invite_field(Scrollable& shown, Window& window) {
        // Returns nullptr when the page has no invite field, for example while sync is
        // unavailable, and then does no layout or click.
        const auto* field = find_id_as<ui::text_input::TextInput>(shown, "grayjay_pairing_invite");
        if (!field) return nullptr;
        window.layout(shown);
        window.click(shown, *field);
        return field;
    }

    // Lays the page out tall enough to hold every row and clicks the element.
    std::vector<Intent> click(Scrollable& shown, const ui::Widget& target) {
        // The window is 3000 pixels tall so that every row lies inside it and can be hit.
        Window window(1280, 3000, theme);
        window.layout(shown);
        EXPECT_TRUE(window.click(shown, target));
        // Drains the queue, so each call returns only the intents of this one click.
        return intents.take();
    }
};

// Returns the first Flex in tree order whose label equals the text, or nullptr if no Flex has that
// label.
const Flex* flex_labelled(const ui::Widget& root, std::string_view label) {
    for (const Flex* f : find_all<Flex>(root))
        if (f->label() && *f->label() == label) return f;
    return nullptr;
}

// Kinds 4 and 9 both show "Needs attention", so a kind with no name of its own falls into that
// pill. The status text is shown beside the pill for every kind.
TEST_F(SettingsFixture, PillNamesEveryStatusKind) {
    const std::vector<std::pair<uint8_t, std::string>> cases = {
        {0, "Unavailable"}, {1, "Ready"},           {2, "Pairing…"},
        {3, "Syncing…"},    {4, "Needs attention"}, {9, "Needs attention"},
    };
    for (const auto& [kind, pill] : cases) {
        sync.kind = kind;
        Scrollable shown = page();
        EXPECT_NE(find_text(shown, pill), nullptr) << int(kind);
        EXPECT_NE(find_text(shown, sync.text), nullptr) << int(kind);
    }
}

// Even with an own key and an approved peer set, an unavailable status hides the invite field, the
// pair and revoke buttons and the peer names, leaving only the notice.
TEST_F(SettingsFixture, UnavailableSyncShowsOnlyTheNotice) {
    sync.kind = reko::sync_kind::k_unavailable;
    sync.own_key = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    sync.peers = {peer("KEY-APPROVED-1", "Phone")};
    Scrollable shown = page();
    EXPECT_NE(find_text(shown,
                        "Encrypted device sync is unavailable on this desktop. Ensure the desktop secret broker is "
                        "available and unlocked, then reopen Reko."),
              nullptr);
    EXPECT_EQ(find_by_id(shown, "grayjay_pairing_invite"), nullptr);
    EXPECT_EQ(find_by_id(shown, "grayjay_pair"), nullptr);
    EXPECT_TRUE(ids_with_prefix(shown, "grayjay_revoke_").empty());
    EXPECT_EQ(find_text(shown, "Phone"), nullptr);
}

// Row ids use the first ten characters of the peer key, and a key shorter than that is used whole,
// as with SHORT. A peer that is both pending and revoked is listed only as revoked. Sync now
// appears exactly when some peer is approved, and a pending peer's name is never drawn.
TEST_F(SettingsFixture, PeerRowsByApprovalAndRevocation) {
    PeerRecord approved = peer("AAAAAAAAAA-approved", "Phone");
    PeerRecord pending = peer("PPPPPPPPPP-pending", "Tablet");
    pending.pending_approval = true;
    PeerRecord revoked = peer("RRRRRRRRRR-revoked", "Old laptop");
    revoked.revoked_at = 5;
    PeerRecord revoked_pending = peer("QQQQQQQQQQ-both", "Stale");
    revoked_pending.pending_approval = true;
    revoked_pending.revoked_at = 6;
    PeerRecord short_key = peer("SHORT", "Watch");

    struct Case {
        std::string name;
        std::vector<PeerRecord> peers;
        std::vector<std::string> approve;
        std::vector<std::string> revoke;
        std::vector<std::string> revoked;  // listed, with nothing to press
    };
    const std::vector<Case> cases = {
        {"none", {}, {}, {}, {}},
        {"one of each",
         {approved, pending, revoked},
         {"grayjay_approve_PPPPPPPPPP"},
         {"grayjay_revoke_AAAAAAAAAA"},
         {"grayjay_revoked_RRRRRRRRRR"}},
        {"revoked only",
         {revoked, revoked_pending},
         {},
         {},
         {"grayjay_revoked_RRRRRRRRRR", "grayjay_revoked_QQQQQQQQQQ"}},
        {"short key used whole", {short_key}, {}, {"grayjay_revoke_SHORT"}, {}},
    };
    for (const Case& c : cases) {
        sync.peers = c.peers;
        Scrollable shown = page();
        EXPECT_EQ(ids_with_prefix(shown, "grayjay_approve_"), c.approve) << c.name;
        EXPECT_EQ(ids_with_prefix(shown, "grayjay_revoke_"), c.revoke) << c.name;
        EXPECT_EQ(ids_with_prefix(shown, "grayjay_revoked_"), c.revoked) << c.name;
        // In these cases a revoke button exists only for an approved peer, so a non-empty revoke
        // list stands for "some peer is approved".
        const bool any_approved = !c.revoke.empty();
        EXPECT_EQ(find_by_id(shown, "grayjay_sync_now") != nullptr, any_approved) << c.name;
        EXPECT_EQ(
            find_text(shown, "No approved devices yet. Pairing requires confirmation on both devices.") != nullptr,
            !any_approved)
            << c.name;
        EXPECT_EQ(find_text(shown, "Revoked devices") != nullptr, !c.revoked.empty()) << c.name;
        EXPECT_EQ(find_text(shown, "Tablet"), nullptr) << "a pending peer shows no name: " << c.name;
    }

    sync.peers = {approved, pending};
    Scrollable shown = page();
    // A pending row shows its ten-character fingerprint in place of its name.
    EXPECT_NE(find_text(shown, "Fingerprint PPPPPPPPPP · verify it on Grayjay"), nullptr);
    // The row ids carry the short key, but the intents carry the full peer id.
    EXPECT_EQ(click(shown, *find_by_id(shown, "grayjay_approve_PPPPPPPPPP")),
              std::vector<Intent>{Intent::ApproveDevice{"PPPPPPPPPP-pending"}});
    EXPECT_EQ(click(shown, *find_by_id(shown, "grayjay_revoke_AAAAAAAAAA")),
              std::vector<Intent>{Intent::RevokeDevice{"AAAAAAAAAA-approved"}});
    EXPECT_EQ(click(shown, *find_by_id(shown, "grayjay_sync_now")), std::vector<Intent>{Intent::SyncDevices{}});
    EXPECT_EQ(click(shown, *find_by_id(shown, "grayjay_pair")), std::vector<Intent>{Intent::PairDevice{}});
}

TEST_F(SettingsFixture, WhatAPressCouldNotDoIsShownBesideTheDevices) {
    sync.peers = {peer("AAAAAAAAAA-approved", "Phone")};
    // With no notice set, the page has no notice element at all rather than an empty one.
    EXPECT_EQ(find_by_id(page(), "grayjay_notice"), nullptr);
    sync.notice = "Paste a Grayjay pairing invite first.";
    Scrollable shown = page();
    ASSERT_NE(find_by_id(shown, "grayjay_notice"), nullptr);
    EXPECT_NE(find_text(shown, "Paste a Grayjay pairing invite first."), nullptr);
}

// The button stays on the page while syncing, but a click on it queues nothing.
TEST_F(SettingsFixture, SyncNowIsNotOfferedWhileAPassRuns) {
    sync.peers = {peer("AAAAAAAAAA-approved", "Phone")};
    sync.kind = reko::sync_kind::k_syncing;
    Scrollable shown = page();
    const ui::Widget* button = find_by_id(shown, "grayjay_sync_now");
    ASSERT_NE(button, nullptr);
    EXPECT_NE(find_text(shown, "Syncing…"), nullptr);
    Window window(1280, 3000, theme);
    window.layout(shown);
    (void)window.click(shown, *button);
    EXPECT_TRUE(intents.take().empty());
}

// Only the row whose peer id equals confirm_revoke is relabelled "Confirm revoke", and clicking it
// still queues RevokeDevice for that peer.
TEST_F(SettingsFixture, RevokeAsksForConfirmationOnItsRow) {
    sync.peers = {peer("AAAAAAAAAA-approved", "Phone"), peer("BBBBBBBBBB-approved", "Tablet")};
    sync.confirm_revoke = "BBBBBBBBBB-approved";
    Scrollable shown = page();
    EXPECT_EQ(flex_labelled(shown, "Confirm revoke"), find_by_id(shown, "grayjay_revoke_BBBBBBBBBB"));
    EXPECT_EQ(flex_labelled(shown, "Revoke"), find_by_id(shown, "grayjay_revoke_AAAAAAAAAA"));
    EXPECT_EQ(click(shown, *find_by_id(shown, "grayjay_revoke_BBBBBBBBBB")),
              std::vector<Intent>{Intent::RevokeDevice{"BBBBBBBBBB-approved"}});
}

// An error beats a sync time, and a missing sync time reads "Not synced yet". A time in the
// future, or a clock before the epoch, reads "just now" rather than a negative age.
TEST(PeerStatusLine, ErrorsThenAgesThenNever) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    struct Case {
        std::string name;
        std::optional<int64_t> last_sync;
        std::optional<std::string> error;
        int64_t now;
        std::string line;
    };
    // 292471208677 is the largest int64 count of seconds divided by a 365-day year, rounded down.
    // In "just representable", max - 1e9 minus -1e9 is exactly max, so it gives the same age
    // without overflow.
    const std::vector<Case> cases = {
        {"error wins over a sync time", k_now - 60, "connection refused", k_now, "Could not sync · connection refused"},
        {"five minutes", k_now - 300, std::nullopt, k_now, "Last synced 5 minutes ago"},
        {"never", std::nullopt, std::nullopt, k_now, "Not synced yet"},
        {"stored in the future", k_now + 3600, std::nullopt, k_now, "Last synced just now"},
        {"far future", max, std::nullopt, k_now, "Last synced just now"},
        {"clock before the epoch", 100, std::nullopt, 0, "Last synced just now"},
        // The difference does not fit: the age is as old as an age can be, never negative.
        {"far past", min, std::nullopt, k_now, "Last synced 292471208677 years ago"},
        {"far past from the far future", min, std::nullopt, max, "Last synced 292471208677 years ago"},
        {"just representable", -1'000'000'000, std::nullopt, max - 1'000'000'000, "Last synced 292471208677 years ago"},
    };
    for (const Case& c : cases) {
        PeerRecord p = peer("KEY", "Phone");
        p.last_sync_at = c.last_sync;
        p.last_error = c.error;
        EXPECT_EQ(screens::peer_status_line(p, c.now), c.line) << c.name;
    }
}

// The peer name is drawn verbatim, markup included. The second line is the first ten key
// characters and the age, here 7200 seconds, which reads as 2 hours. The own key is cut to its
// first 18 characters with an ellipsis.
TEST_F(SettingsFixture, ApprovedRowShowsFingerprintAndStatus) {
    PeerRecord phone = peer("0123456789ABCDEF", "Pixel <b>phone</b>");
    phone.last_sync_at = k_now - 7200;
    sync.peers = {phone};
    sync.own_key = "ownkey-0123456789abcdefghij";
    Scrollable shown = page();
    EXPECT_NE(find_text(shown, "Pixel <b>phone</b>"), nullptr);
    EXPECT_NE(find_text(shown, "0123456789 · Last synced 2 hours ago"), nullptr);
    EXPECT_NE(find_text(shown, "This device · ownkey-0123456789a… · key held by desktop secret broker"), nullptr);
}

// The button cycles 1080p, 720p, 480p, auto and back to 1080p. An unknown value such as 4k, or an
// empty one, offers 720p as 1080p does.
TEST_F(SettingsFixture, QualityButtonOffersTheNextQuality) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1080p", "720p"}, {"720p", "480p"}, {"480p", "auto"}, {"auto", "1080p"}, {"4k", "720p"}, {"", "720p"},
    };
    for (const auto& [current, next] : cases) {
        catalogue.settings.preferred_quality = current;
        Scrollable shown = page();
        const Flex* button = flex_labelled(shown, "Playback quality, currently " + current);
        ASSERT_NE(button, nullptr) << current;
        EXPECT_EQ(click(shown, *button), std::vector<Intent>{Intent::SetQuality{next}}) << current;
    }
}

TEST_F(SettingsFixture, CategoryChipsShowTheStoredMode) {
    // Only two categories are stored, so Sponsor's "Auto-skip" comes from a default for an absent
    // category.
    catalogue.settings.sponsor_categories.clear();
    catalogue.settings.sponsor_categories["selfpromo"] = SponsorMode::Show;
    catalogue.settings.sponsor_categories["filler"] = SponsorMode::Disabled;
    // The chips and their labels are the same whether sponsorblock is on or off.
    for (bool sponsorblock : {true, false}) {
        catalogue.settings.sponsorblock = sponsorblock;
        Scrollable shown = page();
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"mode_sponsor", "Sponsor: Auto-skip"},
            {"mode_selfpromo", "Self-promo: Show"},
            {"mode_filler", "Filler tangent: Off"},
        };
        for (const auto& [id, label] : expected) {
            const ui::Widget* chip = find_by_id(shown, id);
            ASSERT_NE(chip, nullptr) << id;
            EXPECT_EQ(chip->accessibility()->name, label) << id << " sponsorblock " << sponsorblock;
        }
        // Eight mode_ chips are drawn whatever the map holds.
        EXPECT_EQ(ids_with_prefix(shown, "mode_").size(), 8u);
    }
    Scrollable shown = page();
    // music_offtopic is not in the map, yet its chip queues a cycle intent carrying
    // SponsorMode::Skip.
    EXPECT_EQ(click(shown, *find_by_id(shown, "mode_music_offtopic")),
              (std::vector<Intent>{Intent::CycleSponsorCategory{SponsorCategory::MusicOfftopic, SponsorMode::Skip}}));
}

// With dearrow off, the two sub-row titles are muted but their switches keep their stored states
// and stay clickable.
TEST_F(SettingsFixture, DeArrowSubRowsMuteTheirTitlesButKeepTheirSwitches) {
    catalogue.settings.dearrow = false;
    catalogue.settings.dearrow_titles = true;
    catalogue.settings.dearrow_thumbnails = false;
    Scrollable shown = page();
    EXPECT_EQ(find_text(shown, "Replace clickbait titles")->color, theme.muted_text);
    EXPECT_EQ(find_text(shown, "Replace thumbnails")->color, theme.muted_text);
    EXPECT_EQ(find_text(shown, "Enable DeArrow")->color, theme.text);
    EXPECT_TRUE(find_id_as<Switch>(shown, "switch_dearrow_titles")->on());
    EXPECT_FALSE(find_id_as<Switch>(shown, "switch_dearrow_thumbs")->on());
    // The intent carries the value the switch shows, true here, not a flipped value.
    EXPECT_EQ(click(shown, *find_by_id(shown, "switch_dearrow_titles")),
              (std::vector<Intent>{Intent::ToggleSetting{Setting::DeArrowTitles, true}}));

    catalogue.settings.dearrow = true;
    Scrollable enabled = page();
    EXPECT_EQ(find_text(enabled, "Replace clickbait titles")->color, theme.text);
}

// Each case starts from default settings so that no other setting leaks in from an earlier case.
// The queued intent carries the state the switch shows, for both on and off.
TEST_F(SettingsFixture, EverySwitchReflectsAndTogglesItsOwnSetting) {
    const std::vector<std::pair<std::string, Setting>> switches = {
        {"switch_autoplay", Setting::Autoplay},
        {"switch_comments", Setting::ShowComments},
        {"switch_dislikes", Setting::ReturnDislike},
        {"switch_sponsorblock", Setting::SponsorBlock},
        {"switch_dearrow", Setting::DeArrow},
        {"switch_dearrow_titles", Setting::DeArrowTitles},
        {"switch_dearrow_thumbs", Setting::DeArrowThumbnails},
    };
    for (const auto& [id, setting] : switches) {
        for (bool on : {true, false}) {
            catalogue.settings = reko::default_settings();
            catalogue.settings.set(setting, on);
            Scrollable shown = page();
            const Switch* toggle = find_id_as<Switch>(shown, id);
            ASSERT_NE(toggle, nullptr) << id;
            EXPECT_EQ(toggle->on(), on) << id;
            EXPECT_EQ(click(shown, *toggle), (std::vector<Intent>{Intent::ToggleSetting{setting, on}}))
                << id << " carries what it shows";
        }
    }
}

// The invite typed into the field is stored in the shared buffer but never appears in drawn text,
// and taking it from the handle empties the field on the next sync.
TEST_F(SettingsFixture, InviteFieldEditsTheHandlesBufferAndNeverDrawsIt) {
    reko::DeviceSyncHandle handle = reko::DeviceSyncHandle::demo();
    Scrollable shown = page_of(handle);
    Window window(1280, 3000, theme);
    const auto* field = focused_invite_field(shown, window);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->accessibility()->name, "Grayjay pairing invite");
    EXPECT_EQ(field->placeholder, "grayjay:// pairing invite");

    // Typed into the field, the invite lands in the handle's buffer.
    ASSERT_TRUE(field->is_focused());
    // Three key events are sent so the test can check that the pieces join in order in both the
    // field and the buffer.
    for (const char* typed : {"grayjay://", "zq7", "code"})
        EXPECT_TRUE(window.send(shown, ui::KeyEvent{std::string(typed)}));
    EXPECT_EQ(field->text(), "grayjay://zq7code");
    {
        // The buffer is guarded by its own mutex, so it is read under that lock.
        std::lock_guard lock(invite->mutex);
        EXPECT_EQ(invite->text, "grayjay://zq7code");
    }

    // Drawn, it is bullets only: no laid-out text holds the invite.
    window.frame.draw(shown);
    bool bullets = false;
    for (const auto& laid : window.frame.scene().texts()) {
        EXPECT_EQ(laid->text().find("zq7"), std::string::npos);
        bullets |= laid->text() == "•••••••••••••••••";
    }
    EXPECT_TRUE(bullets);

    EXPECT_EQ(handle.take_pending_invite(), "grayjay://zq7code");
    // Syncing the frame pulls the now-empty buffer back into the field.
    window.frame.sync(shown);
    EXPECT_EQ(field->text(), "");
}

// An invite longer than an invite may be is said to be too long, not cut to fit the field and
// then refused for what the cut left.
TEST_F(SettingsFixture, AnInviteLongerThanTheFieldTakesIsCalledTooLong) {
    reko::DeviceSyncHandle handle = reko::DeviceSyncHandle::demo();
    Scrollable shown = page_of(handle);
    Window window(1280, 3000, theme);
    ASSERT_NE(focused_invite_field(shown, window), nullptr);
    // Pasted is 15 prefix characters plus 40000, which is far over the 16384-byte limit the
    // transport reports.
    const std::string pasted = "grayjay://sync/" + std::string(40'000, 'A');
    window.send(shown, ui::KeyEvent{pasted});

    const std::string taken = handle.take_pending_invite();
    // The field keeps only part of the paste, yet what it keeps is still too long, so pair names
    // the length and not a damaged invite.
    EXPECT_LT(taken.size(), pasted.size()) << "the field takes what it may hold";
    // The device key is derived from 32 fixed bytes, enough to build a transport for this check.
    std::vector<uint8_t> material(32, 7);
    auto transport = reko::GrayjayTransport::create(*reko::derive_device_key(material), "test");
    ASSERT_TRUE(transport);
    auto paired = (*transport)->pair(taken);
    ASSERT_FALSE(paired);
    EXPECT_EQ(paired.error().text(),
              "pairing failed: the invite is too long (more than 16384 bytes); copy it again from the device");
}

// Settings repeats what Home says of a missing part of the installation.
TEST_F(SettingsFixture, AMissingPartOfTheInstallationIsTold) {
    const std::string sentence =
        "Part of Reko's installation is missing: reko-keeper must sit beside the reko "
        "program. Until it does, yt-dlp can't be used.";
    // With no install notice in the catalogue, the page has no element for it.
    EXPECT_EQ(find_by_id(page(), "install_notice"), nullptr);
    catalogue.install_notice = sentence;
    Scrollable shown = page();
    EXPECT_NE(find_by_id(shown, "install_notice"), nullptr);
    EXPECT_NE(find_text(shown, sentence), nullptr);
}

}  // namespace
