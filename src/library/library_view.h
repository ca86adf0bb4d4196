#pragma once
// The user's library as the window shows it. The shared document is its one owner; the
// catalogue's subscriptions, queue, likes, comment likes and settings are a view of it, read
// again only when the document has moved on since the last read (its heads, or writes not yet
// committed), so an idle frame costs the same whatever the size of the library.

#include <cstddef>
#include <optional>
#include <vector>

#include "library/reader.h"
#include "model/catalogue.h"
#include "platform/doc/document.h"

namespace reko {

class LibraryView {
public:
    // Reads the document into the catalogue when it changed since the last read; true when the
    // catalogue's library changed.
    bool refresh(const mavo::doc::Document& doc, Catalogue& catalogue);
    // The catalogue's videos changed: likes show only for videos it knows. True when they changed.
    bool show_likes(Catalogue& catalogue) const;
    // The catalogue was replaced or edited by hand: the next refresh reads whatever the document's state.
    void forget() { read_at_.reset(); }

private:
    struct Version {
        std::vector<mavo::doc::ChangeId> heads;
        size_t pending = 0;
        bool operator==(const Version&) const = default;
    };
    static Version version_of(const mavo::doc::Document& doc) { return {doc.heads(), doc.pending_ops()}; }

    std::optional<Version> read_at_;
    // What the document marked liked at the last read; none while it holds no likes.
    std::optional<LikedIds> liked_;
};

}  // namespace reko
