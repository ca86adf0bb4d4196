/*
 * Picks the screen for the kind of the current route and hands it the parts of PageInputs it uses.
 * Every screen but settings takes the catalogue, theme, intents and images; settings takes the
 * sync status and the pending invite instead. Sizes are narrowed to float for the queue and watch
 * screens.
 */
#include "app/page_builder.h"

#include "screens/creator.h"
#include "screens/feed.h"
#include "screens/playlist.h"
#include "screens/search.h"
#include "screens/settings.h"
#include "screens/watch.h"

namespace reko::page {

mavo_ui::widget::scrollable::Scrollable route_screen(const PageInputs& in) {
    const Route& route = in.state.route;
    switch (route.kind) {
        case Route::Kind::Home:
            return screens::home(in.state, in.theme, in.intents, in.images);
        case Route::Kind::Trending:
            return screens::trending(in.state, in.theme, in.intents, in.images);
        case Route::Kind::Subscriptions:
            return screens::subscriptions(in.state, in.theme, in.intents, in.images);
        case Route::Kind::Queue:
            // Only the queue and watch screens take the content width, and only watch takes the
            // viewport height and the shared player.
            return screens::queue(in.state, in.theme, in.intents, in.images, float(in.content_width));
        case Route::Kind::Watch:
            return screens::watch(in.state, in.theme, in.intents, in.images, route.arg, float(in.content_width),
                                  float(in.viewport_height), in.player);
        case Route::Kind::Channel:
            return screens::channel(in.state, in.theme, in.intents, in.images, route.arg);
        case Route::Kind::Playlist:
            return screens::playlist(in.state, in.theme, in.intents, in.images, route.arg);
        case Route::Kind::Search:
            return screens::search(in.state, in.theme, in.intents, in.images, route.arg);
        case Route::Kind::History:
            return screens::history(in.state, in.theme, in.intents, in.images);
        case Route::Kind::Settings:
            return screens::settings(in.state, in.theme, in.intents, in.sync_status, in.device_sync.pending_invite());
    }
    // Reached only when the kind holds a value outside the named cases; such a route shows the
    // home screen.
    return screens::home(in.state, in.theme, in.intents, in.images);
}

}  // namespace reko::page
