/*
 * Small helpers that walk the document along a path of map keys starting from ROOT. map_path
 * returns the id of the innermost map, value_at reads the value stored under the last key, and
 * put_at writes a scalar there and commits the change.
 */
#include "tests/support/doc_paths.h"

#include <vector>

#include <gtest/gtest.h>

namespace reko::test {

using mavo::doc::ObjId;

// Returns nullopt at the first key that is missing, holds no value, or is not a map. An empty path
// returns ROOT itself.
std::optional<ObjId> map_path(const mavo::doc::Document& doc, const std::vector<std::string_view>& path) {
    ObjId obj = mavo::doc::ROOT;
    for (std::string_view key : path) {
        auto v = doc.get(obj, key);
        if (!v || !v->has_value()) return std::nullopt;
        auto m = mavo::doc::as_map(**v);
        if (!m) return std::nullopt;
        obj = *m;
    }
    return obj;
}

// Only the keys before the last one have to be maps. A failed lookup and a key with no value both
// come back as nullopt.
std::optional<mavo::doc::Value> value_at(const mavo::doc::Document& doc, const std::vector<std::string_view>& path) {
    const std::vector<std::string_view>& keys = path;
    ObjId obj = mavo::doc::ROOT;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        auto v = doc.get(obj, keys[i]);
        if (!v || !v->has_value() || !mavo::doc::as_map(**v)) return std::nullopt;
        obj = *mavo::doc::as_map(**v);
    }
    auto v = doc.get(obj, keys.back());
    if (!v) return std::nullopt;
    return *v;
}

// Any intermediate key that is missing or not a map gets a new map put under it. A failed
// ASSERT_TRUE returns from the function early, so the commit is skipped.
void put_at(mavo::doc::Document& doc, const std::vector<std::string_view>& path, const mavo::doc::Scalar& value) {
    const std::vector<std::string_view>& keys = path;
    ObjId obj = mavo::doc::ROOT;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        auto v = doc.get(obj, keys[i]);
        std::optional<ObjId> existing = v && v->has_value() ? mavo::doc::as_map(**v) : std::nullopt;
        if (existing) {
            obj = *existing;
        } else {
            auto created = doc.put_map(obj, keys[i]);
            ASSERT_TRUE(created.has_value());
            obj = *created;
        }
    }
    ASSERT_TRUE(doc.put(obj, keys.back(), value).has_value());
    doc.commit();
}

}  // namespace reko::test
