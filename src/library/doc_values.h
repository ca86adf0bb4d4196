#pragma once
// Reading and creating values of the shared library document the tolerant way: a value of an
// unexpected type reads as absent, and a map that is missing (or is something else) is created.

#include <optional>
#include <string_view>

#include "platform/base/result.h"
#include "platform/doc/document.h"

namespace reko {

// The application's map at the root of the shared document.
inline constexpr std::string_view k_library_root_key = "reko";

// The winning value of the key when it is a boolean; absent on any error or other type.
std::optional<bool> bool_at(const mavo::doc::Document& doc, mavo::doc::ObjId obj, std::string_view key);

// The child map at the key; absent when the key holds anything else or cannot be read.
std::optional<mavo::doc::ObjId> map_at(const mavo::doc::Document& doc, mavo::doc::ObjId obj, std::string_view key);

// The child map at the key, put there when the key is absent or holds anything but a map.
mavo::Result<mavo::doc::ObjId> doc_map_entry(mavo::doc::Document& doc, mavo::doc::ObjId obj, std::string_view key);

}  // namespace reko
