#pragma once
// A pull reader over JSON text that builds no tree: the caller asks for the value it expects next
// and keeps only what it needs, so reading a large payload costs little beyond what is kept.
// Reading is as strict as a full parser (UTF-8, escapes, number grammar, structure); containers
// nest at most `k_max_depth` deep. Error texts name what was expected and where, never the
// text's own content, so reading an invite cannot echo its pairing code.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace reko::json_pull {

inline constexpr size_t k_max_depth = 128;

enum class Kind { Object, Array, String, Number, Bool, Null };

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The kind of the value that starts next.
    mavo::Result<Kind> peek();

    mavo::Status begin_object();
    // Reads the next key of the object being read into `key` (replacing its text) and gives true,
    // or gives false at the object's closing brace. One value must be read or skipped after a key.
    mavo::Result<bool> next_key(std::string& key);
    mavo::Status begin_array();
    // True when another item of the array being read follows; false at its closing bracket.
    mavo::Result<bool> next_item();

    // A string value, unescaped, appended to `out`. `out` is reserved once for the raw length
    // before anything is written, so it never moves while it is filled: a secret read into it
    // leaves no copy behind in freed memory.
    mavo::Status read_string(std::string& out);
    // An integer: a JSON number without fraction or exponent within 64 signed bits.
    mavo::Result<int64_t> read_i64();
    mavo::Result<bool> read_bool();
    // Any value, checked as strictly as if it were read, keeping nothing.
    mavo::Status skip();
    // Only white space may follow the top value.
    mavo::Status finish();

    // A value of null is consumed and gives true; anything else is left for the caller.
    mavo::Result<bool> take_null();

    size_t position() const { return at_; }

private:
    void skip_space();
    // `key` may be null: the key is then only checked.
    mavo::Result<bool> advance_key(std::string* key);
    mavo::Err<std::string> fail(std::string_view what) const;
    // Validates the string at the reader and moves past it; appends its decoded text to `out`
    // when one is given.
    mavo::Status scan_string(std::string* out);
    mavo::Status scan_number(bool& integral);
    mavo::Status scan_literal(std::string_view literal);
    mavo::Status open(bool object);

    std::string_view text_;
    size_t at_ = 0;
    // One entry per open container: bit 0 set for an object, bit 1 once it holds an item.
    std::vector<uint8_t> open_;
};

}  // namespace reko::json_pull
