// Reading ZIP archives through their central directory: stored and deflated
// members, each checked against its CRC-32 and its size. Multi-disk, ZIP64
// and encrypted archives are refused as unreadable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/host.h"

namespace archive::zip {

struct Member {
    std::string name;  // as stored, '/' between its parts
    Kind kind = Kind::file;
    int method = 0;
    std::uint32_t crc = 0;
    std::uint32_t packed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t header_offset = 0;
};

// The members the central directory lists, in its order. Needs no
// decompression: KORVEN lists an archive with it before it is unpacked.
std::vector<Member> read_directory(host::File& file);

// Exactly size bytes from offset; an archive that ends before is damaged.
std::vector<unsigned char> read_at(host::File& file, std::uint64_t offset, std::size_t size);

// Unpacks the member's data, handing it out in pieces; checks its CRC and
// size at the end, so a damaged member throws after its last piece.
void unpack(host::File& file, const Member& member, const Sink& out);

}  // namespace archive::zip
