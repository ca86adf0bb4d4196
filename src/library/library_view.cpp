#include "library/library_view.h"

namespace reko {

bool LibraryView::refresh(const mavo::doc::Document& doc, Catalogue& catalogue) {
    Version now = version_of(doc);
    if (read_at_ == now) return false;
    read_at_ = std::move(now);
    liked_.reset();
    return read_shared_library(doc, catalogue, &liked_);
}

bool LibraryView::show_likes(Catalogue& catalogue) const { return liked_ && show_liked(*liked_, catalogue); }

}  // namespace reko
