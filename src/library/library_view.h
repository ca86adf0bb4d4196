#pragma once
// The user's library as the window shows it. The shared document is its one owner; the
// catalogue's subscriptions, queue, likes, comment likes and settings are a view of it, brought up
// to date only when the document has moved on since the last read (its heads, or writes not yet
// committed), so an idle frame costs the same whatever the size of the library. A change is taken
// in key by key: a Like costs the key it wrote, not a read of every entry.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/reader.h"
#include "model/catalogue.h"
#include "platform/doc/document.h"

namespace reko {

class LibraryView {
public:
    // A whole read of a document made away from the window (on the thread that read its file),
    // and where in the document's changes it stands.
    struct PreparedRead {
        LibraryRead read;
        mavo::doc::ActorId actor{};
        size_t changes = 0;
        std::vector<mavo::doc::ChangeId> heads;
    };
    static PreparedRead prepare(const mavo::doc::Document& doc);

    // Brings the catalogue up to date with the document when it changed since the last read;
    // true when the catalogue's library changed.
    bool refresh(const mavo::doc::Document& doc, Catalogue& catalogue);
    // The next refresh starts from this read instead of reading the whole document, when the
    // document it is given then is the one read, as it was or with changes since (they are taken
    // in key by key); the catalogue ends as a whole read would leave it. Otherwise it is dropped.
    void offer(PreparedRead prepared) { prepared_ = std::move(prepared); }
    // How many times the whole document was read.
    size_t whole_reads() const { return whole_reads_; }
    // The catalogue's videos changed: likes show only for videos it knows. True when they changed.
    bool show_likes(Catalogue& catalogue) const;
    // The catalogue was replaced or edited by hand: the next refresh reads the whole document.
    void forget() { read_at_.reset(); }

private:
    struct Version {
        const mavo::doc::Document* doc = nullptr;
        mavo::doc::ActorId actor{};
        std::vector<mavo::doc::ChangeId> heads;
        size_t pending = 0;
        bool operator==(const Version&) const = default;
    };
    using Writes = std::vector<std::pair<mavo::doc::ObjId, std::string>>;
    // Where the library's parts live in the document, as the last whole read found them.
    using Maps = LibraryRead::Maps;

    static Version version_of(const mavo::doc::Document& doc);
    bool read_all(const mavo::doc::Document& doc, Catalogue& catalogue);
    bool take_in(LibraryRead read, const mavo::doc::Document& doc, Catalogue& catalogue);
    bool start_from(PreparedRead prepared, const mavo::doc::Document& doc, Catalogue& catalogue);
    // Nothing when the writes cannot be taken in key by key (a part of the library was made or
    // replaced): the whole document is read instead.
    std::optional<bool> take_writes(const mavo::doc::Document& doc, Catalogue& catalogue, const Writes& writes);
    bool show_written_likes(Catalogue& catalogue, std::span<const std::string_view> written) const;

    std::optional<Version> read_at_;
    // The changes the last read saw, and the writes pending then (they may since have been undone).
    size_t changes_read_ = 0;
    Writes pending_read_;
    Maps maps_;
    // How many subscriptions at the front of the catalogue's list are its own (the document does
    // not mention them); the document's follow in key order.
    size_t own_subscriptions_ = 0;
    // What the document marks liked; none while it holds no likes.
    std::optional<LikedIds> liked_;
    std::optional<PreparedRead> prepared_;
    size_t whole_reads_ = 0;
};

}  // namespace reko
