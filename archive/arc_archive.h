// Reading ARC archives: the member headers and every packing method that ARC
// and PKPAK write (stored, packed, squeezed, crunched, squashed), each member
// checked against its CRC.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive.h"
#include "common/text/text_stream.h"

namespace archive::arc {

// The packing methods, as the header's method byte names them. 5 to 7 are the
// crunch variants of before 1986, which no current archiver writes.
enum Method : int {
    end_of_archive = 0,
    stored_old = 1,  // a header without a size of its own
    stored = 2,
    packed = 3,    // repeated bytes run-length coded
    squeezed = 4,  // Huffman over packed
    crunched = 8,  // 12-bit LZW over packed
    squashed = 9,  // 13-bit LZW
};

struct Member {
    std::string name;
    int method = 0;
    std::uint32_t packed_size = 0;
    std::uint32_t size = 0;
    std::uint16_t crc = 0;
};

class Archive {
public:
    explicit Archive(text::ByteSource& source) : source_(source) {}

    // The next member's header; false at the archive's end mark.
    bool next(Member& member);

    // Unpacks the member's data, handing it out in pieces; checks its size
    // and CRC at the end.
    void unpack(const Member& member, const Sink& out);

    // Passes over the current member's data.
    void skip();

private:
    int read_byte();
    void read_exact(unsigned char* buffer, std::size_t size);

    text::ByteSource& source_;
    unsigned char buffer_[64 * 1024];
    std::size_t begin_ = 0, end_ = 0;
    std::uint32_t packed_left_ = 0;  // bytes of the current member's data not yet read
    friend class PackedInput;
};

// CRC-16 as ARC computes it (reflected, polynomial 0xA001).
std::uint16_t crc16_arc(std::uint16_t crc, const unsigned char* data, std::size_t size);

}  // namespace archive::arc
