#include "library/library_view.h"

#include <algorithm>
#include <set>

#include "library/doc_values.h"

namespace reko {

namespace {

using mavo::doc::Document;
using mavo::doc::ObjId;

// Past this many writes a whole read costs less than taking them in one by one.
constexpr size_t k_most_writes_taken = 512;

bool is(const std::optional<ObjId>& map, ObjId obj) { return map && *map == obj; }

// The catalogue's copy of the library, kept aside while a prepared read goes in: should the
// changes after it not go in key by key, the whole read starts from the catalogue as it was.
struct LibraryParts {
    std::vector<std::string> likes, subscriptions, queue;
    std::map<std::string, bool> comment_likes;
    Settings settings;

    static LibraryParts of(const Catalogue& catalogue) {
        return {catalogue.likes, catalogue.subscriptions, catalogue.queue, catalogue.comment_likes, catalogue.settings};
    }
    void put_back(Catalogue& catalogue) && {
        catalogue.likes = std::move(likes);
        catalogue.subscriptions = std::move(subscriptions);
        catalogue.queue = std::move(queue);
        catalogue.comment_likes = std::move(comment_likes);
        catalogue.settings = std::move(settings);
    }
    bool same_as(const Catalogue& catalogue) const {
        return likes == catalogue.likes && subscriptions == catalogue.subscriptions && queue == catalogue.queue &&
               comment_likes == catalogue.comment_likes && settings == catalogue.settings;
    }
};

// The read was made of this document, as it is or before the changes it has learned since: a
// replica's changes are counted in the order it learned them, and its actor is its own.
bool stands_for(const LibraryView::PreparedRead& prepared, const Document& doc) {
    if (doc.actor_id() != prepared.actor || doc.change_count() < prepared.changes) return false;
    return doc.change_count() > prepared.changes || doc.heads() == prepared.heads;
}

}  // namespace

LibraryView::Version LibraryView::version_of(const Document& doc) {
    return {&doc, doc.actor_id(), doc.heads(), doc.pending_ops()};
}

// The lists come with their answers made here, away from the window: asking a list of a hundred
// thousand subscriptions whether it holds a creator would otherwise first count them all there.
LibraryView::PreparedRead LibraryView::prepare(const Document& doc) {
    PreparedRead prepared{read_library(doc), doc.actor_id(), doc.change_count(), doc.heads()};
    if (prepared.read.subscriptions) prepared.read.subscriptions->first.make_index();
    if (prepared.read.queue) {
        // The queue page asks where the known videos stand in a queue longer than they are.
        prepared.read.queue->make_index();
        prepared.read.queue->make_order_index();
    }
    return prepared;
}

bool LibraryView::refresh(const Document& doc, Catalogue& catalogue) {
    std::optional<PreparedRead> prepared = std::exchange(prepared_, std::nullopt);
    Version now = version_of(doc);
    if (read_at_ == now) return false;
    const bool same_document = read_at_ && read_at_->doc == now.doc && read_at_->actor == now.actor;
    read_at_ = std::move(now);
    if (!same_document && prepared && stands_for(*prepared, doc))
        return start_from(std::move(*prepared), doc, catalogue);
    Writes writes;
    if (same_document) {
        writes = doc.keys_written_since(changes_read_);
        writes.insert(writes.end(), pending_read_.begin(), pending_read_.end());
    }
    pending_read_ = doc.keys_pending();
    changes_read_ = doc.change_count();
    if (!same_document || writes.size() + pending_read_.size() > k_most_writes_taken) return read_all(doc, catalogue);
    writes.insert(writes.end(), pending_read_.begin(), pending_read_.end());
    if (auto changed = take_writes(doc, catalogue, writes)) return *changed;
    return read_all(doc, catalogue);
}

bool LibraryView::read_all(const Document& doc, Catalogue& catalogue) {
    ++whole_reads_;
    return take_in(read_library(doc), doc, catalogue);
}

bool LibraryView::take_in(LibraryRead read, const Document& doc, Catalogue& catalogue) {
    maps_ = read.maps;
    liked_.reset();
    own_subscriptions_ = catalogue.subscriptions.size();
    return show_library(std::move(read), doc, catalogue, &liked_, &own_subscriptions_);
}

// What the document learned after the prepared read goes in key by key, as after a whole read of
// the document as it was then.
bool LibraryView::start_from(PreparedRead prepared, const Document& doc, Catalogue& catalogue) {
    Writes writes = doc.keys_written_since(prepared.changes);
    pending_read_ = doc.keys_pending();
    changes_read_ = doc.change_count();
    if (writes.size() + pending_read_.size() > k_most_writes_taken) return read_all(doc, catalogue);
    writes.insert(writes.end(), pending_read_.begin(), pending_read_.end());
    LibraryParts before = LibraryParts::of(catalogue);
    take_in(std::move(prepared.read), doc, catalogue);
    if (take_writes(doc, catalogue, writes)) return !before.same_as(catalogue);
    std::move(before).put_back(catalogue);
    return read_all(doc, catalogue);
}

std::optional<bool> LibraryView::take_writes(const Document& doc, Catalogue& catalogue, const Writes& writes) {
    bool changed = false;
    std::vector<std::string_view> likes_written;
    bool settings_written = false;
    std::set<std::pair<uint32_t, std::string_view>> taken;
    for (const auto& [obj, key] : writes) {
        if (!taken.emplace(obj.index, key).second) continue;
        // A part of the library made or replaced: its entries are new to this view.
        if (obj == mavo::doc::ROOT) {
            if (key == k_library_root_key) return std::nullopt;
        } else if (is(maps_.root, obj) || is(maps_.settings, obj)) {
            if (key == "likes" || key == "comment_likes" || key == "subscriptions" || key == "queue" ||
                key == "settings" || key == "sponsor_categories")
                return std::nullopt;
            if (is(maps_.settings, obj)) settings_written = true;
        } else if (is(maps_.likes, obj)) {
            if (!liked_) return std::nullopt;
            if (bool_at(doc, obj, key) == true)
                liked_->insert(key);
            else
                liked_->erase(key);
            likes_written.push_back(key);
        } else if (is(maps_.comment_likes, obj)) {
            const std::optional<bool> value = bool_at(doc, obj, key);
            auto found = catalogue.comment_likes.find(key);
            if (value && (found == catalogue.comment_likes.end() || found->second != *value)) {
                catalogue.comment_likes[key] = *value;
                changed = true;
            } else if (!value && found != catalogue.comment_likes.end()) {
                catalogue.comment_likes.erase(found);
                changed = true;
            }
        } else if (is(maps_.subscriptions, obj)) {
            // A value that is not a yes or no leaves the entry as the whole read would.
            const std::optional<bool> value = bool_at(doc, obj, key);
            if (!value) return std::nullopt;
            EntryList& list = catalogue.subscriptions;
            own_subscriptions_ = std::min(own_subscriptions_, list.size());
            std::optional<std::ptrdiff_t> was;
            // The document's entries are in key order: found without a walk of the list.
            const auto sorted = list.begin() + std::ptrdiff_t(own_subscriptions_);
            auto found = std::lower_bound(sorted, list.end(), key);
            if (found == list.end() || *found != key) {
                found = std::find(list.begin(), sorted, key);
                if (found == sorted) found = list.end();
            }
            if (found != list.end()) {
                was = found - list.begin();
                if (size_t(*was) < own_subscriptions_) --own_subscriptions_;
                list.erase(size_t(*was));
            }
            if (*value) {
                const auto first = list.begin() + std::ptrdiff_t(own_subscriptions_);
                const std::ptrdiff_t place = std::lower_bound(first, list.end(), key) - list.begin();
                list.insert(size_t(place), key);
                changed |= was != place;
            } else {
                changed |= was.has_value();
            }
        } else if (is(maps_.queue, obj)) {
            // The queue is kept in key order, as a whole read gives it.
            EntryList& queue = catalogue.queue;
            const auto at = std::lower_bound(queue.begin(), queue.end(), key);
            const bool was = at != queue.end() && *at == key;
            const bool queued = bool_at(doc, obj, key) == true;
            if (was && !queued) queue.erase(size_t(at - queue.begin()));
            if (!was && queued) queue.insert(size_t(at - queue.begin()), key);
            changed |= was != queued;
        } else if (is(maps_.sponsor_categories, obj)) {
            settings_written = true;
        }
    }
    if (!likes_written.empty()) changed |= show_written_likes(catalogue, likes_written);
    if (settings_written && maps_.settings) {
        Settings settings = catalogue.settings;
        read_settings(doc, *maps_.settings, settings);
        if (settings != catalogue.settings) {
            catalogue.settings = std::move(settings);
            changed = true;
        }
    }
    return changed;
}

bool LibraryView::show_likes(Catalogue& catalogue) const { return liked_ && show_new_likes(*liked_, catalogue); }

// A Like costs its own video's place in the list, not a walk of every known video.
bool LibraryView::show_written_likes(Catalogue& catalogue, std::span<const std::string_view> written) const {
    bool changed = show_new_likes(*liked_, catalogue);
    for (std::string_view id : written) {
        const std::optional<bool> shown = show_like(id, liked_->contains(id), catalogue);
        if (!shown) return show_liked(*liked_, catalogue) || changed;
        changed |= *shown;
    }
    return changed;
}

}  // namespace reko
