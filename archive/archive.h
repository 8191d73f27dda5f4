// What the ZIP and ARC readers share: the kinds of member, the one error
// they throw, and the little-endian numbers of their headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_system.h"

namespace archive {

enum class Kind { file, directory, other };

// Thrown for anything that makes the archive unreadable.
struct Damaged {
    std::string why;
};
// The archive's bytes could not be read at all, for the failure's reason.
// A reader of a byte stream leaves the failure to the stream's owner.
struct ReadFailed : Damaged {
    host::Status failure = {};
};

// Where a member's unpacked data goes, a piece at a time.
using Sink = std::function<void(const unsigned char*, std::size_t)>;

// A little-endian number of 2 or 4 bytes.
inline std::uint32_t little_endian(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace archive
