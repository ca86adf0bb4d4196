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
    out.resize(written);
    return out;
}

mavo::Result<std::vector<uint8_t>, IoError> decompress(std::span<const uint8_t> data, size_t max_output) {
    z_stream stream{};
    int rc = inflateInit2(&stream, k_gzip_window);
    if (rc != Z_OK) return mavo::err(zlib_error(stream, rc));
    const Inflating inflating(&stream);
    // The buffer doubles as output arrives, so memory follows what the input really holds.
    std::vector<uint8_t> out(std::min(max_output, std::max(k_step, data.size() * 4)));
    size_t produced = 0;
    size_t fed = 0;
    for (;;) {
        if (stream.avail_in == 0 && fed < data.size()) {
            const size_t chunk = std::min<size_t>(data.size() - fed, UINT_MAX);
            stream.next_in = const_cast<Bytef*>(data.data() + fed);
            stream.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        if (produced == out.size()) {
            if (out.size() >= max_output) break;
            out.resize(std::min(max_output, out.size() * 2));
        }
        const size_t room = std::min<size_t>(out.size() - produced, UINT_MAX);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        rc = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && stream.avail_in == 0 && fed == data.size())
            return mavo::err(IoError::unexpected_eof());
        if (rc != Z_OK && rc != Z_BUF_ERROR) return mavo::err(zlib_error(stream, rc));
    }
    out.resize(produced);
    return out;
}

}  // namespace mavo_wire::gzip
