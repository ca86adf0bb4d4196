#pragma once
// What an intent does to the catalogue and the shared library document. The application adds
// what only it can do: navigation, the player, the workers and the window's own layout.

#include <optional>

#include "commands/intent.h"
#include "commands/reko_action.h"
#include "model/catalogue.h"

namespace reko {

// The shared library document's change the intent asks for, judged against the catalogue before
// the intent's own effect on it; none for an intent that leaves the document alone.
std::optional<RekoAction> shared_action_for(const Catalogue& model, const Intent& intent);

// The intent's effect on the catalogue when it has no other; false leaves the intent to the caller.
bool apply_catalogue_intent(Catalogue& model, const Intent& intent);

}  // namespace reko
