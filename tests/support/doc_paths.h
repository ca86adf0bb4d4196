#pragma once
// Reads and writes of the shared library document by path, for checking what the reducer wrote
// and for building documents the reader must cope with.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/doc/document.h"

namespace reko::test {

// The map at the end of the path from the root; none when a step is missing or not a map.
std::optional<mavo::doc::ObjId> map_path(const mavo::doc::Document& doc, const std::vector<std::string_view>& path);

// The winning value at the path (the last element is the key); none when absent.
std::optional<mavo::doc::Value> value_at(const mavo::doc::Document& doc, const std::vector<std::string_view>& path);

// Puts a scalar at the path, creating the maps on the way, and commits.
void put_at(mavo::doc::Document& doc, const std::vector<std::string_view>& path, const mavo::doc::Scalar& value);

}  // namespace reko::test
