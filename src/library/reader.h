#pragma once
// Copies the user's library from the shared document into the model state.

#include "model/catalogue.h"
#include "platform/doc/document.h"

namespace reko {

// Replaces each part of the model (likes, comment likes, subscriptions, queue, settings) whose
// document form is readable and differs; true when anything was replaced. Unreadable values are
// skipped and leave the model's value as it was.
bool read_shared_library(const mavo::doc::Document& doc, Catalogue& catalogue);

}  // namespace reko
