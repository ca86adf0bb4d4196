/*
 * Builds random version 4 UUIDs from the kernel's random bytes and renders them as lower-case
 * hexadecimal text, with or without hyphens.
 */
#include "platform/base/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/base/hex.h"

namespace mavo::uuid {

namespace {

Status fill_random(uint8_t* out, size_t len) {
    size_t done = 0;
    while (done < len) {
        // getrandom may return fewer bytes than asked, so the loop resumes at `done`; a call
        // interrupted by a signal is retried.
        ssize_t n = getrandom(out + done, len - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(fmt::format("could not read random bytes: {}", std::strerror(errno)));
        }
        done += size_t(n);
    }
    return Ok{};
}

}  // namespace

std::string Uuid::simple() const { return to_hex(bytes); }

std::string Uuid::hyphenated() const {
    std::string s = simple();
    // Inserting from the highest position down keeps each lower offset valid: 32 digits become
    // groups of 8-4-4-4-12.
    for (size_t pos : {20u, 16u, 12u, 8u}) s.insert(pos, 1, '-');
    return s;
}

Result<Uuid> new_v4() {
    Uuid u;
    if (auto st = fill_random(u.bytes.data(), u.bytes.size()); !st) return err(st.error());
    u.bytes[6] = uint8_t((u.bytes[6] & 0x0F) | 0x40);  // version 4
    u.bytes[8] = uint8_t((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return u;
}

}  // namespace mavo::uuid
