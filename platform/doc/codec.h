#pragma once
// Byte-level encoding of saved documents: LEB128 integers, length-prefixed strings, and the
// compressed envelope. The reader never reads past its input and never allocates more than the
// input could describe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace mavo::doc::codec {

class Writer {
public:
    void u8(uint8_t v) { out_.push_back(char(v)); }
    void uvar(uint64_t v);
    void ivar(int64_t v) { uvar((uint64_t(v) << 1) ^ uint64_t(v >> 63)); }
    void f64(double v);
    void bytes(std::string_view b) { out_.append(b); }
    void str(std::string_view s) {
        uvar(s.size());
        out_.append(s);
    }

    std::string& out() { return out_; }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    Result<uint8_t> u8();
    // The integers of a body (indexes, counters, lengths) nearly all fit four bytes; those are
    // decoded inline in the loading loop.
    Result<uint64_t> uvar() {
        const size_t avail = in_.size() - pos_;
        if (avail >= 4) {
            const auto* p = reinterpret_cast<const uint8_t*>(in_.data() + pos_);
            uint64_t v = p[0] & 0x7F;
            if (p[0] < 0x80) return take(1, v);
            v |= uint64_t(p[1] & 0x7F) << 7;
            if (p[1] < 0x80) return take(2, v);
            v |= uint64_t(p[2] & 0x7F) << 14;
            if (p[2] < 0x80) return take(3, v);
            v |= uint64_t(p[3] & 0x7F) << 21;
            if (p[3] < 0x80) return take(4, v);
        }
        return uvar_long();
    }
    Result<int64_t> ivar();
    Result<double> f64();
    Result<std::string_view> str() {
        if (pos_ < in_.size() && uint8_t(in_[pos_]) < 0x80 && size_t(uint8_t(in_[pos_])) < in_.size() - pos_) {
            const size_t len = uint8_t(in_[pos_]);
            std::string_view s = in_.substr(pos_ + 1, len);
            pos_ += 1 + len;
            return s;
        }
        return str_long();
    }
    Result<std::string_view> fixed(size_t len);
    // A count of items that each take at least `min_item_bytes`; refused when the rest of the
    // input is too short to hold them, so callers may reserve space for them.
    Result<size_t> count(size_t min_item_bytes) {
        auto n = uvar();
        if (!n) return n;
        if (*n > remaining() / (min_item_bytes == 0 ? 1 : min_item_bytes)) return count_too_large();
        return size_t(*n);
    }

    bool at_end() const { return pos_ == in_.size(); }
    size_t remaining() const { return in_.size() - pos_; }

private:
    uint64_t take(size_t len, uint64_t v) {
        pos_ += len;
        return v;
    }
    Result<uint64_t> uvar_long();
    static Result<size_t> count_too_large();
    Result<std::string_view> str_long();

    std::string_view in_;
    size_t pos_ = 0;
};

// Header, decoded length, CRC-32 of the stream and a raw deflate stream.
std::string seal(std::string_view body);

// The same envelope as seal, for a body handed over in parts: each part is compressed as it
// comes, so the whole body is never held at once.
class SealStream {
public:
    SealStream();
    ~SealStream();
    SealStream(const SealStream&) = delete;
    SealStream& operator=(const SealStream&) = delete;

    void add(std::string_view part);
    // The sealed bytes of every part added, in order.
    std::string finish();

private:
    void deflate(std::string_view part, bool last);

    struct Deflater;
    std::unique_ptr<Deflater> deflater_;
    std::string stream_;
    size_t body_size_ = 0;
};

// The body of a sealed document. `max_input` bounds the sealed bytes, `max_body` the decoded ones.
Result<std::string> unseal(std::string_view sealed, size_t max_input, size_t max_body);

// A decoded body in a buffer of its own, which the decoder fills without clearing it first.
struct Body {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

// As unseal, into a Body.
Result<Body> unseal_body(std::string_view sealed, size_t max_input, size_t max_body);

}  // namespace mavo::doc::codec
