// What an intent asks of the shared library document.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "commands/intent_rules.h"

namespace reko {
namespace {

using A = RekoAction;

// A creator with a handle, subscribed to under that handle; one video, liked.
Catalogue subscribed_by_handle() {
    Catalogue c = Catalogue::empty();
    // The subscription is stored under the handle "@one", not the id "ch_1", so an intent naming
    // "ch_1" must find the stored entry.
    c.channels = {Channel{"ch_1", "One", "@one", 0, false, "", "", "", ""}};
    c.subscriptions = {"@one"};
    Video v;
    v.id = "vid_1";
    v.channel_id = "ch_1";
    c.videos = {v};
    c.likes = {"vid_1"};
    return c;
}

// shared_action_for maps an intent to the document action to send, or nullopt when the document is
// untouched. Without a shown state, a toggle flips what the catalogue holds. A creator not in the
// catalogue, such as "ch_2", is subscribed under its id.
TEST(IntentRules, TheSharedActionIsJudgedBeforeTheLocalEffect) {
    struct Case {
        const char* what;
        Intent intent;
        std::optional<RekoAction> action;
    };
    const Catalogue before = subscribed_by_handle();
    // When the intent carries the state its control showed, the action flips that shown state,
    // even where the catalogue disagrees. For example, vid_1 is liked, yet shown unliked it is
    // liked again. The setting case is built from the catalogue's own value, so it holds whatever
    // Catalogue::empty sets.
    const Case cases[] = {
        {"unsubscribing names the entry as stored", Intent::ToggleSubscription{"ch_1"},
         A::SetSubscription{"@one", false}},
        {"subscribing names the creator", Intent::ToggleSubscription{"ch_2"}, A::SetSubscription{"ch_2", true}},
        {"a liked video is unliked", Intent::ToggleLike{"vid_1"}, A::SetVideoLiked{"vid_1", false}},
        {"another video is liked", Intent::ToggleLike{"vid_2"}, A::SetVideoLiked{"vid_2", true}},
        {"a setting flips", Intent::ToggleSetting{Setting::Autoplay},
         A::SetSetting{Setting::Autoplay, !before.settings.get(Setting::Autoplay)}},
        // What the control showed holds against a library that changed since (another window's
        // save taken in before the page showed it).
        {"a like shown unliked likes", Intent::ToggleLike{"vid_1", false}, A::SetVideoLiked{"vid_1", true}},
        {"a like shown liked unlikes", Intent::ToggleLike{"vid_2", true}, A::SetVideoLiked{"vid_2", false}},
        {"a subscription shown absent subscribes under the stored entry", Intent::ToggleSubscription{"ch_1", false},
         A::SetSubscription{"@one", true}},
        {"a subscription shown unsubscribes", Intent::ToggleSubscription{"ch_2", true},
         A::SetSubscription{"ch_2", false}},
        {"a setting shown off turns on", Intent::ToggleSetting{Setting::Autoplay, false},
         A::SetSetting{Setting::Autoplay, true}},
        {"a segment mode moves on from the one shown",
         Intent::CycleSponsorCategory{SponsorCategory::Intro, SponsorMode::Show},
         A::SetSponsorCategory{SponsorCategory::Intro, SponsorMode::Disabled}},
        {"an unknown quality asks nothing", Intent::SetQuality{"8K-ish"}, std::nullopt},
        {"navigation leaves the document alone", Intent::GoBack{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shared_action_for(before, c.intent), c.action);
    }
}

}  // namespace
}  // namespace reko
