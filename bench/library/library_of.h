#pragma once
// A library document of `entries` subscriptions, queue entries and likes, as the window writes them.

#include <string>

#include <fmt/format.h>

#include "library/reducer.h"
#include "platform/doc/document.h"

namespace bench {

inline mavo::doc::Document library_of(size_t entries) {
    mavo::doc::Document doc;
    for (size_t i = 0; i < entries; ++i) {
        (void)reko::apply_reko_action(reko::RekoAction::SetSubscription{fmt::format("UC{:022}", i), true}, doc);
        (void)reko::apply_reko_action(reko::RekoAction::AddToQueue{fmt::format("q{:010}", i)}, doc);
        (void)reko::apply_reko_action(reko::RekoAction::SetVideoLiked{fmt::format("v{:010}", i), true}, doc);
    }
    doc.commit();
    return doc;
}

}  // namespace bench
