#include "platform/wire/gzip.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

#include "platform/base/c_handle.h"

namespace mavo_wire::gzip {

namespace {

constexpr int k_gzip_window = 15 + 16;  // the largest window, with a gzip wrapper
constexpr size_t k_step = 64 * 1024;

IoError zlib_error(const z_stream& stream, int code) {
    return IoError::invalid_data(stream.msg ? stream.msg : zError(code));
}

// End a started stream's state (the stream itself is ours) on every way out.
using Deflating = mavo::CHandle<z_stream, deflateEnd>;
using Inflating = mavo::CHandle<z_stream, inflateEnd>;

}  // namespace

mavo::Result<std::vector<uint8_t>, IoError> compress(std::span<const uint8_t> data, int level) {
    z_stream stream{};
    int rc = deflateInit2(&stream, level, Z_DEFLATED, k_gzip_window, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return mavo::err(zlib_error(stream, rc));
    const Deflating deflating(&stream);
    if (data.size() > UINT_MAX) return mavo::err(IoError::invalid_data("input too large"));
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    rc = deflate(&stream, Z_FINISH);
    const size_t written = stream.total_out;
    if (rc != Z_STREAM_END) return mavo::err(IoError::invalid_data("gzip compression did not finish"));
    // The bound is about the size of the input; what is kept is only what was written.
    out.resize(written);
    out.shrink_to_fit();
    return out;
}

mavo::Result<std::vector<uint8_t>, IoError> decompress(std::span<const uint8_t> data, size_t max_output,
                                                       bool* exceeded) {
    *exceeded = false;
    z_stream stream{};
    int rc = inflateInit2(&stream, k_gzip_window);
    if (rc != Z_OK) return mavo::err(zlib_error(stream, rc));
    const Inflating inflating(&stream);
    // The buffer doubles as output arrives, so memory follows what the input really holds; each
    // step reserves exactly, so the last one lands on the bound rather than twice past it.
    std::vector<uint8_t> out;
    size_t produced = 0;
    size_t fed = 0;
    uint8_t probe = 0;
    for (;;) {
        if (stream.avail_in == 0 && fed < data.size()) {
            const size_t chunk = std::min<size_t>(data.size() - fed, UINT_MAX);
            stream.next_in = const_cast<Bytef*>(data.data() + fed);
            stream.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        const bool full = produced == max_output;
        if (!full && produced == out.size()) {
            const size_t next = std::min(max_output, std::max(k_step, out.size() * 2));
            out.reserve(next);
            out.resize(next);
        }
        // Once the bound is reached, a single byte more is all that is asked for: whether one
        // exists is the whole question.
        const size_t room = full ? 1 : std::min<size_t>(out.size() - produced, UINT_MAX);
        stream.next_out = full ? &probe : out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        rc = inflate(&stream, Z_NO_FLUSH);
        const size_t made = room - stream.avail_out;
        if (full && made > 0) {
            *exceeded = true;
            break;
        }
        produced += made;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && stream.avail_in == 0 && fed == data.size())
            return mavo::err(IoError::unexpected_eof());
        if (rc != Z_OK && rc != Z_BUF_ERROR) return mavo::err(zlib_error(stream, rc));
    }
    out.resize(produced);
    return out;
}

}  // namespace mavo_wire::gzip
