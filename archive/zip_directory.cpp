// The ZIP reader's part that needs no decompression: the central directory.
#include "archive/zip_archive.h"

#include <algorithm>

namespace archive::zip {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t central_header_size = 46;
// The comment's length is a 16-bit field.
constexpr std::size_t largest_comment = 0xFFFF;
// Bounds the memory that a size recorded in the archive can claim.
constexpr std::uint32_t largest_directory = 64u << 20;  // far beyond any nodediff's

// The end-of-central-directory record: the last signature whose comment
// length reaches exactly to the end of the file.
std::vector<unsigned char> find_end_record(host::File& file, std::uint64_t file_size) {
    if (file_size < end_record_size) throw Damaged{"not a ZIP archive"};
    // The record cannot start any earlier than this, even with the longest comment.
    std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, end_record_size + largest_comment));
    auto bytes = read_at(file, file_size - tail, tail);
    // The test comes before the decrement, so the search runs from the last place where a whole
    // record fits down to 0. With a tail of 100 bytes, at starts at 79 and the first place tried
    // is 78.
    for (std::size_t at = tail - end_record_size + 1; at-- > 0;) {
        const unsigned char* p = bytes.data() + at;
        if (little_endian(p, 4) == end_signature && at + end_record_size + little_endian(p + 20, 2) == tail)
            return std::vector<unsigned char>(p, p + end_record_size);
    }
    throw Damaged{"not a ZIP archive"};
}

Kind kind_of(const unsigned char* header, std::string_view name) {
    // The upper byte of the "version made by" field names the system whose attributes follow.
    const unsigned made_by_host = header[5];
    const std::uint32_t external = little_endian(header + 38, 4);
    if (made_by_host == 3) {  // Unix: the file's mode in the upper half
        std::uint32_t type = (external >> 16) & 0170000;
        if (type == 0040000) return Kind::directory;
        // A symbolic link or device ends here. A regular file or a missing type goes on to the
        // checks below, so a name ending in '/' still makes a directory.
        if (type != 0 && type != 0100000) return Kind::other;
    }
    // 0x10 is the DOS directory attribute.
    if ((external & 0x10) != 0 || (!name.empty() && name.back() == '/')) return Kind::directory;
    return Kind::file;
}

}  // namespace

std::vector<Member> read_directory(host::File& file) {
    auto size = file.size();
    if (!size) throw ReadFailed{{"read error"}, size.status()};
    const std::uint64_t file_size = *size;
    auto end = find_end_record(file, file_size);
    const unsigned char* e = end.data();
    if (little_endian(e + 4, 2) != 0 || little_endian(e + 6, 2) != 0) throw Damaged{"spans several disks"};
    std::uint32_t entries = little_endian(e + 10, 2), directory_size = little_endian(e + 12, 4),
                  directory_offset = little_endian(e + 16, 4);
    // A field of all ones means that the real value is in a ZIP64 record.
    if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF)
        throw Damaged{"ZIP64 archive"};
    // Checked before the directory is read, as its size decides the allocation. The sum is taken
    // in 64 bits because two 32-bit values could wrap.
    if (directory_size > largest_directory || std::uint64_t{directory_offset} + directory_size > file_size)
        throw Damaged{"central directory out of bounds"};
    auto directory = read_at(file, directory_offset, directory_size);
    std::vector<Member> members;
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        // at never passes directory.size(), which the second length check below ensures, so the
        // subtraction cannot wrap.
        if (directory.size() - at < central_header_size) throw Damaged{"central directory truncated"};
        const unsigned char* h = directory.data() + at;
        if (little_endian(h, 4) != central_signature) throw Damaged{"bad central directory entry"};
        std::size_t name_length = little_endian(h + 28, 2), extra_length = little_endian(h + 30, 2),
                    comment_length = little_endian(h + 32, 2);
        // The three lengths are 16-bit, so an entry is at most 46 + 3 * 65535 = 196651 bytes.
        std::size_t entry_size = central_header_size + name_length + extra_length + comment_length;
        if (directory.size() - at < entry_size) throw Damaged{"central directory truncated"};
        Member m;
        m.name.assign(reinterpret_cast<const char*>(h + central_header_size), name_length);
        // Bit 0 of the flags marks encryption. One such member makes the whole archive unreadable.
        if (little_endian(h + 8, 2) & 0x0001) throw Damaged{m.name + " is encrypted"};
        m.method = static_cast<int>(little_endian(h + 10, 2));
        m.crc = little_endian(h + 16, 4);
        m.packed_size = little_endian(h + 20, 4);
        m.size = little_endian(h + 24, 4);
        m.header_offset = little_endian(h + 42, 4);
        if (m.packed_size == 0xFFFFFFFF || m.size == 0xFFFFFFFF || m.header_offset == 0xFFFFFFFF)
            throw Damaged{"ZIP64 archive"};
        m.kind = kind_of(h, m.name);
        members.push_back(std::move(m));
        // Steps over the extra field and comment too, to the next entry's signature.
        at += entry_size;
    }
    return members;
}

// A size of 0 returns an empty vector without touching the file.
std::vector<unsigned char> read_at(host::File& file, std::uint64_t offset, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t got = 0; got < size;) {
        // One read may return fewer bytes than asked for, so each further one starts where the
        // last ended.
        auto n = file.read_at(bytes.data() + got, size - got, offset + got);
        if (!n) throw ReadFailed{{"read error"}, n.status()};
        // No bytes means the end of the file; without this check the loop would never finish.
        if (*n == 0) throw Damaged{"truncated"};
        got += *n;
    }
    return bytes;
}

}  // namespace archive::zip
