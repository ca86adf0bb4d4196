#pragma once
// What an intent asks of the shared library document. The document is the library's one owner:
// the catalogue shows the change once the document has it.

#include <optional>

#include "commands/intent.h"
#include "commands/reko_action.h"
#include "model/catalogue.h"

namespace reko {

// The shared library document's change the intent asks for, judged against what its control
// showed, or the library as the catalogue holds it when the intent carries nothing of that; none
// for an intent that leaves the document alone.
std::optional<RekoAction> shared_action_for(const Catalogue& model, const Intent& intent);

}  // namespace reko
