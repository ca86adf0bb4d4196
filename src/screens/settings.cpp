/*
 * Builds the settings page: playback, SponsorBlock and DeArrow sections that read
 * catalogue.settings, and a device-sync section driven by a SyncStatus and the pairing invite
 * buffer. Controls here only push intents onto the IntentQueue; the switches carry the setting's
 * current state and the mode chips the current mode. settings_section, setting_row and row_layout
 * are the shared pieces that stack titled rows with hairlines between them. Device times arrive as
 * Unix seconds, passed in or read from the system clock, and each age shown is clamped so stored
 * timestamps can neither overflow nor go negative.
 */
#include "screens/settings.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "platform/ui/draw/chrome.h"
#include "platform/ui/format.h"
#include "screens/watch.h"
#include "sync/grayjay_transport.h"

namespace reko::screens {

namespace {

using widgets::Border;
using widgets::FlexAlign;
using widgets::FlexJustify;
using widgets::Switch;
using widgets::flex::Padding;

// How many characters of a peer id form its fingerprint, which labels the row and is appended to
// its button ids.
constexpr size_t k_fingerprint_length = 10;
// How many characters of this device's key are shown before the ellipsis.
constexpr size_t k_own_key_shown = 18;
constexpr float k_mode_chip_width = 104;
constexpr float k_status_badge = 42;
// The device-sync rows have no padding of their own; this keeps them off the hairlines.
constexpr float k_sync_row_padding = 8;

// Indexed by size_t(category) in category_row, so the entries follow SponsorCategory's underlying
// values in order, eight of them.
constexpr std::array<std::string_view, 8> k_category_descriptions = {
    "Paid promotion, paid referrals and direct advertisements.",
    "Unpaid/self promotion, merch, donations, charity.",
    "\"Like and subscribe\" reminders without other content.",
    "An interval without actual content — pause, animation, intro.",
    "Credits or when the video is over — endcards and outros.",
    "Quick recap of previous episodes or a preview of what's coming.",
    "Non-music sections in a music video — for music listening.",
    "Tangential scenes added only to lengthen the video.",
};

// Indexed by sync kind in sync_pill_text; a kind past the end falls back to the entry at
// k_needs_attention.
constexpr std::array<std::string_view, 5> k_pill_texts = {
    "Unavailable", "Ready", "Pairing…", "Syncing…", "Needs attention",
};

// At most `count` characters, never cutting one in half.
std::string first_characters(std::string_view text, size_t count) {
    size_t end = 0;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so after each counted lead byte its
    // continuation bytes are taken too. Example: "héllo" with a count of 2 stops after both bytes
    // of é and gives "hé", three bytes; a count of 0 gives an empty string and a count past the
    // end the whole text.
    for (size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(text.substr(0, end));
}

Switch setting_switch(const Catalogue& catalogue, const IntentQueue& intents, Setting setting, std::string_view id,
                      std::string_view title) {
    // The intent carries the setting's current state, not the wanted one, and the switch shows
    // that same state.
    const bool enabled = catalogue.settings.get(setting);
    return Switch(Intent::ToggleSetting{setting, enabled}, intents, enabled).with_id(id).with_label(title);
}

Flex switch_row(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents, Setting setting,
                std::string_view id, std::string_view title, std::string_view description, bool enabled = true) {
    // enabled only dims the title through setting_row; the switch is passed on unchanged and stays
    // operable.
    return setting_row(theme, title, description, setting_switch(catalogue, intents, setting, id, title), enabled);
}

Flex row_layout(float vertical_padding) {
    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    // Padding goes on top and bottom only; the sides are left to the section's own padding.
    row.padding = Padding{0, vertical_padding, 0, vertical_padding};
    row.gap = 16;
    row.align = FlexAlign::Center;
    return row;
}

Flex titled_column(const Theme& theme, std::string_view title, std::string_view description, Color title_color) {
    Flex column = Flex::column();
    column.grow = 1;
    column.gap = 3;
    return std::move(column)
        .child(text(std::string(title), 14.5f, title_color))
        .child(text(std::string(description), 12.5f, theme.muted_text));
}

// ---- playback ----

Flex quality_row(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents) {
    const std::string& current = catalogue.settings.preferred_quality;
    Flex button = Flex::row();
    button.padding = Padding{10, 6, 10, 6};
    button.gap = 6;
    button.align = FlexAlign::Center;
    button.surface = Surface{Border{1, outline_color(theme)}, theme.row_radius, theme.control_fill};
    button = std::move(button)
                 .with_intent(intents, Intent::SetQuality{std::string(next_quality(current))})
                 .with_label(fmt::format("Playback quality, currently {}", current))
                 .child(text(current, 12.5f, theme.text))
                 .child(icon(Glyph::Share, 12, theme.muted_text));

    // The title column grows, which pushes the quality button to the row's end.
    return row_layout(10)
        .child(titled_column(theme, "Preferred quality", "Highest resolution to request when available.", theme.text))
        .child(std::move(button));
}

Flex playback_section(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents) {
    std::vector<Flex> rows;
    rows.push_back(switch_row(catalogue, theme, intents, Setting::Autoplay, "switch_autoplay", "Autoplay next video",
                              "Play the up-next video when this one ends."));
    rows.push_back(switch_row(catalogue, theme, intents, Setting::ShowComments, "switch_comments", "Show comments",
                              "Load the comment section on the watch page."));
    rows.push_back(switch_row(catalogue, theme, intents, Setting::ReturnDislike, "switch_dislikes", "Show dislikes",
                              "Display the crowdsourced dislike count (Return Dislike)."));
    rows.push_back(quality_row(catalogue, theme, intents));
    return settings_section(theme, "Playback", std::move(rows));
}

// ---- SponsorBlock ----

Flex mode_chip(const Theme& theme, const IntentQueue& intents, SponsorCategory category, SponsorMode mode) {
    Flex chip = Flex::row();
    chip.width = FlexSize::Px{k_mode_chip_width};
    chip.padding = Padding{12, 7, 12, 7};
    chip.align = FlexAlign::Center;
    chip.justify = FlexJustify::Center;
    Color foreground = theme.text;
    std::optional<Border> border;
    // Skip gets the accent fill and no border, Show an outlined control fill, Disabled an outline
    // without fill and muted text.
    switch (mode) {
        case SponsorMode::Skip: {
            const auto [fill, on_fill] = filled_colors(theme.accent);
            foreground = on_fill;
            chip.surface = filled_surface(fill, theme.control_radius);
            break;
        }
        case SponsorMode::Show:
            border = Border{1, outline_color(theme)};
            chip.surface = Surface{border, theme.control_radius, theme.control_fill};
            break;
        case SponsorMode::Disabled:
            foreground = theme.muted_text;
            border = Border{1, mavo_ui::surface::edge_on(theme.card_fill)};
            chip.surface = Surface{border, theme.control_radius, std::nullopt};
            break;
    }
    // The hover surface reuses the mode's border, which for Skip is none, so only the fill changes
    // on hover.
    chip.hover_surface = Surface{border, theme.control_radius, theme.hover_fill};
    const std::string_view label = sponsor_mode_label(mode);
    return std::move(chip)
        .with_id(fmt::format("mode_{}", sponsor_category_api_name(category)))
        .with_intent(intents, Intent::CycleSponsorCategory{category, mode})
        .with_label(fmt::format("{}: {}", sponsor_category_label(category), label))
        .child(text(std::string(label), 12.5f, foreground));
}

Flex category_row(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                  SponsorCategory category) {
    Flex swatch = Flex::row();
    swatch.width = FlexSize::Px{14};
    swatch.height = FlexSize::Px{14};
    swatch.surface = filled_surface(sponsor_category_color(category).with_alpha(1), 4);

    Flex words = Flex::column();
    words.grow = 1;
    words.gap = 2;
    words = std::move(words)
                .child(text(std::string(sponsor_category_label(category)), 14))
                .child(text(std::string(k_category_descriptions[size_t(category)]), 12, theme.muted_text));

    Flex label = Flex::row();
    label.grow = 1;
    label.gap = 10;
    label.align = FlexAlign::Center;
    label = std::move(label).child(std::move(swatch)).child(std::move(words));

    return row_layout(8)
        .child(std::move(label))
        .child(mode_chip(theme, intents, category, stored_sponsor_mode(catalogue.settings, category)));
}

Flex sponsorblock_section(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents) {
    std::vector<Flex> rows;
    rows.push_back(switch_row(catalogue, theme, intents, Setting::SponsorBlock, "switch_sponsorblock",
                              "Enable SponsorBlock", "Use community segment data to mark and skip parts of videos."));
    // One row per entry of k_all_sponsor_categories, after the master switch.
    for (SponsorCategory category : k_all_sponsor_categories)
        rows.push_back(category_row(catalogue, theme, intents, category));
    return settings_section(theme, "SponsorBlock", std::move(rows));
}

// ---- DeArrow ----

Flex dearrow_section(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents) {
    // The sub-switches stay live while DeArrow is off; only their titles say they wait on it.
    const bool enabled = catalogue.settings.dearrow;
    std::vector<Flex> rows;
    rows.push_back(switch_row(catalogue, theme, intents, Setting::DeArrow, "switch_dearrow", "Enable DeArrow",
                              "Use community branding in place of clickbait."));
    rows.push_back(switch_row(catalogue, theme, intents, Setting::DeArrowTitles, "switch_dearrow_titles",
                              "Replace clickbait titles",
                              "Show community-submitted, factual titles instead of clickbait.", enabled));
    rows.push_back(switch_row(catalogue, theme, intents, Setting::DeArrowThumbnails, "switch_dearrow_thumbs",
                              "Replace thumbnails", "Use neutral community thumbnails in place of clickbait frames.",
                              enabled));
    return settings_section(theme, "DeArrow", std::move(rows));
}

// ---- device sync ----

Flex chip_row(const Theme& theme, float padding) {
    Flex row = Flex::row().with_padding(padding);
    row.width = FlexSize::Fill{};
    row.surface = chip_surface(theme);
    return row;
}

// A badge, the title with sync.text under it, and a pill whose wording comes from sync.kind alone.
Flex status_row(const Theme& theme, const SyncStatus& sync) {
    Flex badge = Flex::row();
    badge.width = FlexSize::Px{k_status_badge};
    badge.height = FlexSize::Px{k_status_badge};
    badge.align = FlexAlign::Center;
    badge.justify = FlexJustify::Center;
    badge.surface = filled_surface(theme.badge_fill, 12);
    badge = std::move(badge).child(icon(Glyph::Devices, 20, theme.brand_accent));

    Flex words = Flex::column();
    words.grow = 1;
    words.gap = 3;
    words = std::move(words).child(text("Grayjay devices", 15)).child(text(sync.text, 12, theme.muted_text));

    Flex pill = Flex::row();
    pill.padding = Padding{10, 6, 10, 6};
    pill.surface = chip_surface(theme);
    // sync_pill_text keeps an unknown kind from indexing past the pill table.
    pill = std::move(pill).child(text(std::string(sync_pill_text(sync.kind)), 12, theme.muted_text));

    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    row.padding = Padding{0, k_sync_row_padding, 0, k_sync_row_padding};
    row.gap = 14;
    row.align = FlexAlign::Center;
    return std::move(row).child(std::move(badge)).child(std::move(words)).child(std::move(pill));
}

Flex own_key_row(const Theme& theme, std::string_view key) {
    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    row.padding = Padding{0, k_sync_row_padding, 0, k_sync_row_padding};
    row.gap = 10;
    row.align = FlexAlign::Center;
    return std::move(row)
        .child(icon(Glyph::Key, 16, theme.key_mark))
        .child(text(fmt::format("This device · {}… · key held by desktop secret broker",
                                first_characters(key, k_own_key_shown)),
                    12, theme.muted_text));
}

Flex invite_field(const Theme& theme, const InviteBuffer& invite) {
    TextInput input = TextInput::with_external_buffer(invite)
                          .with_id("grayjay_pairing_invite")
                          .with_placeholder("grayjay:// pairing invite");
    input = text_input_label(std::move(input), "Grayjay pairing invite");
    // The invite carries the pairing code: shown as bullets, and no copy outlives its taking.
    input.secret = true;
    input.takes_enter = true;
    input.max_bytes = k_invite_field_bytes;

    Flex holder = Flex::row();
    holder.grow = 1;
    holder = std::move(holder).child(std::move(input));

    Flex field = Flex::row();
    field.width = FlexSize::Fill{};
    field.height = FlexSize::Px{40};
    field.padding = Padding{theme.gutter, 0, theme.gutter, 0};
    field.align = FlexAlign::Center;
    field.surface = chip_surface(theme);
    return std::move(field).child(std::move(holder));
}

Flex pairing_block(const Theme& theme, const IntentQueue& intents, const InviteBuffer& invite) {
    Flex block = Flex::column();
    block.width = FlexSize::Fill{};
    block.padding = Padding{0, k_sync_row_padding, 0, k_sync_row_padding};
    block.gap = 8;
    return std::move(block)
        .child(text("Pair a device", 14))
        .child(text("In Grayjay, open Sync → Add device, then paste its invite here.", 12, theme.muted_text))
        .child(invite_field(theme, invite))
        .child(text_button(theme, intents, "grayjay_pair", "Pair device", Intent::PairDevice{}, false));
}

Flex peer_words(const Theme& theme, std::string first, std::string second) {
    Flex words = Flex::column();
    words.grow = 1;
    words.gap = 2;
    return std::move(words)
        .child(text(std::move(first), 13.5f))
        .child(text(std::move(second), 11.5f, theme.muted_text));
}

Flex peer_row_layout() {
    Flex row = Flex::row().with_padding(12);
    row.width = FlexSize::Fill{};
    row.gap = 12;
    row.align = FlexAlign::Center;
    return row;
}

Flex pending_row(const Theme& theme, const IntentQueue& intents, const PeerRecord& peer) {
    // Approve targets the full peer id; the shortened fingerprint only labels the row and its
    // button id.
    const std::string fingerprint = device_fingerprint(peer);
    Flex row = peer_row_layout();
    // The bordered badge fill sets pending rows apart from the plain chip surface of approved and
    // revoked ones.
    row.surface = Surface{Border{1, theme.field_border}, 12, theme.badge_fill};
    return std::move(row)
        .child(icon(Glyph::Key, 19, theme.brand_accent))
        .child(
            peer_words(theme, "Confirm this device", fmt::format("Fingerprint {} · verify it on Grayjay", fingerprint)))
        .child(text_button(theme, intents, "grayjay_approve_" + fingerprint, "Approve", Intent::ApproveDevice{peer.id},
                           false));
}

// Looks like a text button but does nothing: what it would do is already under way.
Flex inactive_button(const Theme& theme, std::string_view id, std::string_view label) {
    Flex button = Flex::row();
    button.padding = Padding{13, 8, 13, 8};
    button.align = FlexAlign::Center;
    button.justify = FlexJustify::Center;
    button.surface = Surface{Border{1, outline_color(theme)}, theme.control_radius, std::nullopt};
    return std::move(button)
        .with_id(std::string(id))
        .with_label(std::string(label))
        .child(text(std::string(label), 12.5f, theme.muted_text));
}

Flex approved_row(const Theme& theme, const IntentQueue& intents, const PeerRecord& peer, int64_t now_seconds,
                  bool confirming) {
    const std::string fingerprint = device_fingerprint(peer);
    Flex row = peer_row_layout();
    row.surface = chip_surface(theme);
    // A revocation cannot be taken back from here, so the first press only asks.
    const std::string line = confirming ? fmt::format(
                                              "{} · Revoking stops this device from syncing for good. Press "
                                              "Confirm revoke to go ahead.",
                                              fingerprint)
                                        : fmt::format("{} · {}", fingerprint, peer_status_line(peer, now_seconds));
    return std::move(row)
        .child(icon(Glyph::Laptop, 19, theme.muted_text))
        .child(peer_words(theme, peer.name, line))
        .child(text_button(theme, intents, "grayjay_revoke_" + fingerprint, confirming ? "Confirm revoke" : "Revoke",
                           Intent::RevokeDevice{peer.id}, true));
}

// A revoked device stays listed, so it is plain why pairing it again is refused.
Flex revoked_row(const Theme& theme, const PeerRecord& peer, int64_t now_seconds) {
    Flex row = peer_row_layout();
    row.surface = chip_surface(theme);
    int64_t age = 0;
    // revoked_at is dereferenced unchecked: device_sync_section calls this only for peers whose
    // revoked_at is set. An overflowing difference or a revocation time ahead of now shows as age
    // 0.
    if (__builtin_sub_overflow(now_seconds, *peer.revoked_at, &age) || age < 0) age = 0;
    return std::move(row)
        .with_id("grayjay_revoked_" + device_fingerprint(peer))
        .child(icon(Glyph::Laptop, 19, theme.muted_text))
        .child(peer_words(theme, peer.name,
                          fmt::format("{} · Revoked {} · it cannot sync or pair again", device_fingerprint(peer),
                                      mavo_ui::format::relative(age))));
}

Flex section_header(std::string_view title) {
    Flex row = Flex::row();
    row.width = FlexSize::Fill{};
    row.padding = Padding{0, k_sync_row_padding, 0, k_sync_row_padding};
    row.align = FlexAlign::Center;
    return std::move(row).child(text(std::string(title), 14));
}

Flex approved_header(const Theme& theme, const IntentQueue& intents, bool syncing) {
    // The spacer pushes the Sync now button to the far end of the header.
    Flex row = section_header("Approved devices").child(flexible_spacer());
    // One pass at a time: while one runs, the button shows it instead of queueing another.
    if (syncing) return std::move(row).child(inactive_button(theme, "grayjay_sync_now", "Syncing…"));
    return std::move(row).child(
        text_button(theme, intents, "grayjay_sync_now", "Sync now", Intent::SyncDevices{}, false));
}

// Why the last press did nothing: an empty invite, a busy or stopped worker.
Flex notice_row(const Theme& theme, const std::string& notice) {
    Flex row = Flex::row().with_padding(12).with_id("grayjay_notice");
    row.width = FlexSize::Fill{};
    // The danger-colored border with no fill marks the notice without hiding the rows around it.
    row.surface = Surface{Border{1, theme.danger}, 12, std::nullopt};
    return std::move(row).child(text(notice, 12.5f, theme.text));
}

// A revoked peer counts as neither pending nor approved, whatever its pending_approval says, so it
// appears only among the revoked rows.
bool is_pending(const PeerRecord& peer) { return !peer.revoked_at && peer.pending_approval; }
bool is_approved(const PeerRecord& peer) { return !peer.revoked_at && !peer.pending_approval; }

Flex device_sync_section(const Theme& theme, const IntentQueue& intents, const SyncStatus& sync,
                         const InviteBuffer& invite, int64_t now_seconds) {
    std::vector<Flex> rows;
    rows.push_back(status_row(theme, sync));
    // When sync is unavailable the section stops after the status row and its explanation: no
    // notice, key, pairing or peer rows.
    if (sync.kind == sync_kind::k_unavailable) {
        rows.push_back(chip_row(theme, 16).child(
            text("Encrypted device sync is unavailable on this desktop. Ensure the desktop secret broker is available "
                 "and unlocked, then reopen Reko.",
                 12.5f, theme.muted_text)));
        return settings_section(theme, "Device sync", std::move(rows));
    }
    // Rows follow a fixed order: notice, own key, pairing, pending peers, approved peers, then
    // revoked ones.
    if (sync.notice) rows.push_back(notice_row(theme, *sync.notice));
    if (sync.own_key) rows.push_back(own_key_row(theme, *sync.own_key));
    rows.push_back(pairing_block(theme, intents, invite));
    for (const PeerRecord& peer : sync.peers)
        if (is_pending(peer)) rows.push_back(pending_row(theme, intents, peer));

    const bool any_approved = std::any_of(sync.peers.begin(), sync.peers.end(), is_approved);
    if (any_approved) {
        rows.push_back(approved_header(theme, intents, sync.kind == sync_kind::k_syncing));
        for (const PeerRecord& peer : sync.peers)
            if (is_approved(peer))
                rows.push_back(approved_row(theme, intents, peer, now_seconds, sync.confirm_revoke == peer.id));
    } else {
        // With no approved peer there is no Sync now header; this note takes its place.
        rows.push_back(chip_row(theme, 16).child(
            text("No approved devices yet. Pairing requires confirmation on both devices.", 12.5f, theme.muted_text)));
    }
    if (std::any_of(sync.peers.begin(), sync.peers.end(),
                    [](const PeerRecord& p) { return p.revoked_at.has_value(); })) {
        // The revoked heading appears only when at least one peer has revoked_at set.
        rows.push_back(section_header("Revoked devices"));
        for (const PeerRecord& peer : sync.peers)
            if (peer.revoked_at) rows.push_back(revoked_row(theme, peer, now_seconds));
    }
    return settings_section(theme, "Device sync", std::move(rows));
}

}  // namespace

Flex setting_row(const Theme& theme, std::string_view title, std::string_view description, widgets::Switch toggle,
                 bool enabled) {
    // Rows built here use 10 px vertical padding, with the title muted when enabled is false.
    return row_layout(10)
        .child(titled_column(theme, title, description, enabled ? theme.text : theme.muted_text))
        .child(std::move(toggle));
}

Flex settings_section(const Theme& theme, std::string_view title, std::vector<Flex> rows) {
    Flex section = Flex::column();
    section.width = FlexSize::Fill{};
    section.padding = Padding{20, 16, 20, 16};
    section.gap = 2;
    section.surface = card_surface(theme);
    section = std::move(section).child(text(std::string(title), 16.5f)).child(rule(1, 8));
    // Hairlines go only between rows, none before the first or after the last; an empty rows
    // vector leaves just the title and the rule.
    bool first = true;
    for (Flex& row : rows) {
        if (!first) section = std::move(section).child(hairline(theme.card_fill));
        section = std::move(section).child(std::move(row));
        first = false;
    }
    return section;
}

// The fingerprint is the first k_fingerprint_length characters of the peer id, cut on character
// boundaries.
std::string device_fingerprint(const PeerRecord& peer) { return first_characters(peer.id, k_fingerprint_length); }

TextInput text_input_label(TextInput input, std::string label) { return std::move(input).with_label(std::move(label)); }

std::string_view sync_pill_text(uint8_t kind) {
    // Example: a kind of 1 gives "Ready"; any kind of 5 or more gets the entry at
    // k_needs_attention.
    return kind < k_pill_texts.size() ? k_pill_texts[kind] : k_pill_texts[sync_kind::k_needs_attention];
}

std::string peer_status_line(const PeerRecord& peer, int64_t now_seconds) {
    // An error takes precedence over a sync time, so a peer that synced once and then failed shows
    // the error.
    if (peer.last_error) return "Could not sync · " + *peer.last_error;
    if (!peer.last_sync_at) return "Not synced yet";
    // Stored times come from a file: the difference must neither wrap nor go below zero.
    int64_t age = 0;
    // On overflow, a negative stored time means now lies far past it, so the age saturates to the
    // maximum; otherwise the stored time lies far ahead and the age is 0. Example without
    // overflow: now 100 and last sync 160 give -60, which the max below turns into 0.
    if (__builtin_sub_overflow(now_seconds, *peer.last_sync_at, &age))
        age = *peer.last_sync_at < 0 ? std::numeric_limits<int64_t>::max() : 0;
    return "Last synced " + mavo_ui::format::relative(std::max<int64_t>(age, 0));
}

int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before the epoch reads as 0.
    return std::max<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0);
}

Scrollable settings(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents, const SyncStatus& sync,
                    const InviteBuffer& invite) {
    // This overload reads the clock; the other takes now_seconds from its caller, so the page can
    // be built for a fixed moment.
    return settings(catalogue, theme, intents, sync, invite, unix_seconds_now());
}

Scrollable settings(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents, const SyncStatus& sync,
                    const InviteBuffer& invite, int64_t now_seconds) {
    Flex page = Flex::column().with_padding(24);
    page.width = FlexSize::Fill{};
    page.max_width = 820;
    page = std::move(page).child(page_header(theme, Glyph::Settings, "Settings", "")).child(vertical_spacer(18));
    // Each notice appears at the top, above every section, only while the catalogue holds it, with
    // its own id and spacer.
    if (catalogue.library_notice)
        page = std::move(page)
                   .child(empty_state(theme, "Library not saved", *catalogue.library_notice).with_id("library_notice"))
                   .child(vertical_spacer(16));
    if (catalogue.install_notice)
        page =
            std::move(page)
                .child(
                    empty_state(theme, "Installation incomplete", *catalogue.install_notice).with_id("install_notice"))
                .child(vertical_spacer(16));
    // Sections follow in a fixed order, device sync last, each separated by a 16 px spacer.
    page = std::move(page)
               .child(playback_section(catalogue, theme, intents))
               .child(vertical_spacer(16))
               .child(sponsorblock_section(catalogue, theme, intents))
               .child(vertical_spacer(16))
               .child(dearrow_section(catalogue, theme, intents))
               .child(vertical_spacer(16))
               .child(device_sync_section(theme, intents, sync, invite, now_seconds))
               .child(vertical_spacer(24));
    return scroll_page(std::move(page));
}

}  // namespace reko::screens
