/*
 * Reads typed values from the document, treating a read error, an empty slot or an unexpected type
 * as absent; doc_map_entry makes a map where none is.
 */
#include "library/doc_values.h"

namespace reko {

using mavo::doc::Document;
using mavo::doc::ObjId;

std::optional<bool> bool_at(const Document& doc, ObjId obj, std::string_view key) {
    auto v = doc.get(obj, key);
    // The get result wraps an optional value, so a failed read and an empty key both end here.
    if (!v || !v->has_value()) return std::nullopt;
    return mavo::doc::as_bool(**v);
}

std::optional<ObjId> map_at(const Document& doc, ObjId obj, std::string_view key) {
    auto v = doc.get(obj, key);
    if (!v || !v->has_value()) return std::nullopt;
    return mavo::doc::as_map(**v);
}

mavo::Result<ObjId> doc_map_entry(Document& doc, ObjId obj, std::string_view key) {
    auto existing = doc.get(obj, key);
    // Unlike the readers, a read error is passed on rather than covered by creating a map.
    if (!existing) return mavo::err(existing.error());
    if (existing->has_value()) {
        if (auto map = mavo::doc::as_map(**existing)) return *map;
    }
    return doc.put_map(obj, key);
}

}  // namespace reko
