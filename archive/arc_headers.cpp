// The ARC reader's part that needs no unpacking: the member headers, read
// one after the other. KORVEN lists an archive with it before it is unpacked.
#include "archive/arc_archive.h"

namespace archive::arc {

namespace {

constexpr int marker = 0x1A;

}  // namespace

int Archive::read_byte() {
    if (begin_ == end_) {
        long n = source_.read(buffer_, sizeof buffer_);
        if (n < 0) throw ReadFailed{{"a read error"}};
        if (n == 0) return -1;
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
    }
    return buffer_[begin_++];
}

void Archive::read_exact(unsigned char* buffer, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        int c = read_byte();
        if (c < 0) throw Damaged{"the archive ends inside a header"};
        buffer[i] = static_cast<unsigned char>(c);
    }
}

bool Archive::next(Member& member) {
    int mark = read_byte();
    if (mark != marker) throw Damaged{mark < 0 ? "no end mark" : "no header where one belongs"};
    unsigned char method;
    read_exact(&method, 1);
    if (method == end_of_archive) return false;
    unsigned char header[27];
    bool old_stored = method == stored_old;  // the packed size is the size
    read_exact(header, old_stored ? 23 : 27);
    header[12] = 0;
    member.name = reinterpret_cast<const char*>(header);
    member.method = method;
    member.packed_size = little_endian(header + 13, 4);
    member.crc = static_cast<std::uint16_t>(little_endian(header + 21, 2));
    member.size = old_stored ? member.packed_size : little_endian(header + 23, 4);
    packed_left_ = member.packed_size;
    return true;
}

void Archive::skip() {
    for (; packed_left_ > 0; --packed_left_)
        if (read_byte() < 0) throw Damaged{"the archive ends inside a member"};
}

}  // namespace archive::arc
