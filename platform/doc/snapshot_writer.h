#pragma once
// Writes a document of one change straight to its saved bytes, for a caller that holds the values
// elsewhere: building a document of many writes costs far more memory than the values do, and
// saving it holds the whole body at once. Here each write is encoded and compressed as it comes.
//
// Document::load reads the bytes as a document whose only change, by a new actor, holds the
// writes in the order given.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/doc/codec.h"
#include "platform/doc/document.h"

namespace mavo::doc {

class SnapshotWriter {
public:
    SnapshotWriter();
    ~SnapshotWriter();

    // A map the writes go into, declared after the map it sits in: its id in the document loaded.
    ObjId declare_map(ObjId parent, std::string_view key);
    // Ends the maps; exactly `writes` writes follow.
    void begin_writes(size_t writes);
    // The write that puts a declared map at its key.
    void put_map(ObjId map);
    void put(ObjId map, std::string_view key, const ScalarView& value);
    // The saved bytes. An error when a key or a text is not UTF-8, a map was not declared, or the
    // writes were not as many as announced.
    Result<std::string> finish();

private:
    void encode_value(const ScalarView& value);
    void write_put_head(ObjId map, std::string_view key);
    void fail(std::string error);
    void flush(bool always);

    struct Map {
        uint32_t parent = 0;
        std::string key;
    };
    std::vector<Map> maps_;
    codec::Writer body_;
    codec::SealStream sealed_;
    bool writing_ = false;
    size_t announced_ = 0;
    size_t written_ = 0;
    std::optional<std::string> error_;
};

}  // namespace mavo::doc
