#include "platform/doc/codec.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <fmt/format.h>

namespace mavo::doc::codec {

namespace {

constexpr char k_magic[4] = {'\x89', 'M', 'D', 'C'};
// Version 3: a raw deflate stream whose CRC-32 sits in the header. Checking the compressed bytes
// costs a seventh of checking the decoded ones, and refuses a damaged file before inflating it.
// The body is inflated in one call into a buffer of the announced size.
constexpr uint8_t k_version = 3;
// The fastest level: saves run on every change, and a higher one gains little on these bodies.
constexpr int k_level = 1;
// Deflate cannot expand a stream by more than this factor, so a header announcing more than the
// stream could ever hold is a lie told before any memory is set aside for it.
constexpr size_t k_max_inflate_ratio = 1032;

Err<std::string> truncated() { return err("document is truncated"); }

}  // namespace

void Writer::uvar(uint64_t v) {
    while (v >= 0x80) {
        out_.push_back(char(uint8_t(v) | 0x80));
        v >>= 7;
    }
    out_.push_back(char(v));
}

void Writer::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) out_.push_back(char(uint8_t(bits >> (8 * i))));
}

Result<uint8_t> Reader::u8() {
    if (pos_ >= in_.size()) return truncated();
    return uint8_t(in_[pos_++]);
}

Result<uint64_t> Reader::uvar_long() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos_ >= in_.size()) return truncated();
        uint8_t b = uint8_t(in_[pos_++]);
        if (shift == 63 && b > 1) return err("corrupt document: integer out of range");
        v |= uint64_t(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return v;
    }
    return err("corrupt document: integer out of range");
}

Result<int64_t> Reader::ivar() {
    auto u = uvar();
    if (!u) return err(u.error());
    return int64_t((*u >> 1) ^ (~(*u & 1) + 1));
}

Result<double> Reader::f64() {
    if (remaining() < 8) return truncated();
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(uint8_t(in_[pos_ + size_t(i)])) << (8 * i);
    pos_ += 8;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

Result<std::string_view> Reader::str_long() {
    auto len = uvar();
    if (!len) return err(len.error());
    if (*len > remaining()) return truncated();
    return fixed(size_t(*len));
}

Result<std::string_view> Reader::fixed(size_t len) {
    if (len > remaining()) return truncated();
    std::string_view s = in_.substr(pos_, len);
    pos_ += len;
    return s;
}

Result<size_t> Reader::count_too_large() { return truncated(); }

static uint32_t crc_of(std::string_view bytes) { return libdeflate_crc32(0, bytes.data(), bytes.size()); }

// The envelope's head, up to the checksum that follows it.
static std::string seal_header(size_t body_size) {
    Writer header;
    header.bytes(std::string_view(k_magic, sizeof k_magic));
    header.u8(k_version);
    header.uvar(body_size);
    return std::move(header.out());
}

static void put_crc(std::string& out, size_t at, uint32_t crc) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char(uint8_t(crc >> (8 * i)));
}

std::string seal(std::string_view body) {
    std::string out = seal_header(body.size());
    const size_t crc_at = out.size();
    const size_t stream_at = crc_at + 4;
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(k_level), &libdeflate_free_compressor);
    // Only an exhausted heap fails here, as any allocation would.
    if (!compressor) throw std::bad_alloc();
    const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), body.size());
    out.resize(stream_at + bound);
    // The bound guarantees the room, so a zero here is not a full buffer.
    const size_t written =
        libdeflate_deflate_compress(compressor.get(), body.data(), body.size(), out.data() + stream_at, bound);
    if (written == 0) throw std::bad_alloc();
    out.resize(stream_at + written);
    put_crc(out, crc_at, crc_of(std::string_view(out).substr(stream_at)));
    return out;
}

struct SealStream::Deflater {
    z_stream z{};
    bool started = false;
    ~Deflater() {
        if (started) deflateEnd(&z);
    }
};

SealStream::SealStream() : deflater_(std::make_unique<Deflater>()) {
    // A raw stream at the fastest level, as seal writes it.
    if (deflateInit2(&deflater_->z, k_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    deflater_->started = true;
}

SealStream::~SealStream() = default;

void SealStream::add(std::string_view part) {
    body_size_ += part.size();
    deflate(part, false);
}

void SealStream::deflate(std::string_view part, bool last) {
    z_stream& z = deflater_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    z.avail_in = uInt(part.size());
    for (;;) {
        const size_t had = stream_.size();
        const size_t room = std::max<size_t>(part.size() / 2, 64u << 10);
        stream_.resize(had + room);
        z.next_out = reinterpret_cast<Bytef*>(stream_.data() + had);
        z.avail_out = uInt(room);
        const int rc = ::deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        stream_.resize(had + room - z.avail_out);
        // Only an exhausted heap stops deflate with room to write, as any allocation would.
        if (rc == Z_STREAM_ERROR) throw std::bad_alloc();
        if (last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return;
    }
}

std::string SealStream::finish() {
    deflate({}, true);
    std::string out = seal_header(body_size_);
    const size_t crc_at = out.size();
    out.resize(crc_at + 4);
    put_crc(out, crc_at, crc_of(stream_));
    out += stream_;
    std::string().swap(stream_);
    return out;
}

namespace {

// The checked header of a sealed document: the decoded length and the stream it comes from.
struct Sealed {
    size_t len = 0;
    std::string_view stream;
};

Result<Sealed> open_sealed(std::string_view sealed, size_t max_input, size_t max_body) {
    if (sealed.size() > max_input) {
        return err(fmt::format("document exceeds size limit ({} bytes, limit {})", sealed.size(), max_input));
    }
    if (sealed.empty()) return err("document is empty");
    if (sealed.size() < sizeof k_magic + 1) return truncated();
    if (std::memcmp(sealed.data(), k_magic, sizeof k_magic) != 0) return err("not a document: unknown header");
    if (uint8_t(sealed[4]) != k_version) return err(fmt::format("unsupported document version {}", uint8_t(sealed[4])));
    Reader header(sealed.substr(sizeof k_magic + 1));
    auto announced = header.uvar();
    if (!announced) return err(announced.error());
    if (*announced > max_body) return err("document exceeds size limit when decoded");
    const size_t len = size_t(*announced);
    if (len / k_max_inflate_ratio > header.remaining())
        return err("corrupt document: length does not match its content");
    auto crc_bytes = header.fixed(4);
    if (!crc_bytes) return err(crc_bytes.error());
    uint32_t crc = 0;
    for (int i = 0; i < 4; ++i) crc |= uint32_t(uint8_t((*crc_bytes)[size_t(i)])) << (8 * i);
    const std::string_view stream = sealed.substr(sealed.size() - header.remaining());
    if (stream.empty()) return truncated();
    if (crc_of(stream) != crc) return err("corrupt document: checksum mismatch");
    return Sealed{len, stream};
}

// Fills exactly `len` bytes at `out`; a stream that decodes to any other length is refused.
Status inflate_into(std::string_view stream, char* out, size_t len) {
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor) return err("could not start decompression");
    size_t used = 0;
    size_t produced = 0;
    const libdeflate_result rc =
        libdeflate_deflate_decompress_ex(decompressor.get(), stream.data(), stream.size(), out, len, &used, &produced);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE ||
        (rc == LIBDEFLATE_SUCCESS && (produced != len || used != stream.size()))) {
        return err("corrupt document: length does not match its content");
    }
    if (rc != LIBDEFLATE_SUCCESS) return err("corrupt document: bad compressed data");
    return Ok{};
}

}  // namespace

Result<std::string> unseal(std::string_view sealed, size_t max_input, size_t max_body) {
    auto opened = open_sealed(sealed, max_input, max_body);
    if (!opened) return err(opened.error());
    std::string body(opened->len, '\0');
    if (auto st = inflate_into(opened->stream, body.data(), body.size()); !st) return err(st.error());
    return body;
}

Result<Body> unseal_body(std::string_view sealed, size_t max_input, size_t max_body) {
    auto opened = open_sealed(sealed, max_input, max_body);
    if (!opened) return err(opened.error());
    Body body{std::unique_ptr<char[]>(new char[opened->len]), opened->len};
    if (auto st = inflate_into(opened->stream, body.bytes.get(), body.size); !st) return err(st.error());
    return body;
}

}  // namespace mavo::doc::codec
