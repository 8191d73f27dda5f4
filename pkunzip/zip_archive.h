// Reading ZIP archives through their central directory: stored and deflated
// members, each checked against its CRC-32 and its size. Multi-disk, ZIP64
// and encrypted archives are refused as unreadable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace zip {

enum class Kind { file, directory, other };

struct Member {
    std::string name;  // as stored, '/' between its parts
    Kind kind = Kind::file;
    int method = 0;
    std::uint32_t crc = 0;
    std::uint32_t packed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t header_offset = 0;
};

// Thrown for anything that makes the archive unreadable.
struct Damaged {
    std::string why;
};

// The members the central directory lists, in its order.
std::vector<Member> read_directory(host::File& file);

// Unpacks the member's data, handing it out in pieces; checks its CRC and
// size at the end, so a damaged member throws after its last piece.
void unpack(host::File& file, const Member& member,
            const std::function<void(const unsigned char*, std::size_t)>& out);

}  // namespace zip
