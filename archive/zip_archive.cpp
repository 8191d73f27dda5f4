/*
 * Unpacks one ZIP member from a file into a sink and checks it against its record. The local
 * header serves to find where the data starts; sizes, method and CRC come from member. Packed
 * bytes arrive from files::read_to_end piece by piece, pass through inflate_piece when deflated,
 * and all output goes through hand_out, which keeps size and CRC. The final comparison comes after
 * the sink has had the data, so the caller must be able to discard it. A build without zlib
 * defines the few names it needs itself.
 */
#include "archive/zip_archive.h"

#ifndef SUITE_WITHOUT_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "common/files/read_to_end.h"

#ifdef SUITE_WITHOUT_ZLIB
// A build for a processor that has no zlib to link (the unit tests of the
// big-endian one): stored members only, their CRC-32 computed here.
namespace {
using uInt = unsigned;
using Bytef = unsigned char;
// Just the fields that unpack touches, so that its code compiles the same without zlib.
struct z_stream {
    Bytef* next_in = nullptr;
    uInt avail_in = 0;
    Bytef* next_out = nullptr;
    uInt avail_out = 0;
};
constexpr int Z_OK = 0, Z_STREAM_END = 1, Z_BUF_ERROR = -5, Z_NO_FLUSH = 0, MAX_WBITS = 15;
int inflateInit2(z_stream*, int) { return -1; }  // never called: a deflated member is refused first
int inflate(z_stream*, int) { return -1; }
int inflateEnd(z_stream*) { return Z_OK; }
unsigned long crc32(unsigned long crc, const Bytef* data, uInt size) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    if (data == nullptr) return 0;
    // Undoes the final inversion of the previous call, so that a CRC can be carried from piece to
    // piece.
    std::uint32_t c = static_cast<std::uint32_t>(crc) ^ 0xFFFFFFFFu;
    for (uInt i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
}  // namespace
#endif

namespace archive::zip {

namespace {

#ifdef SUITE_WITHOUT_ZLIB
constexpr bool can_inflate = false;
#else
constexpr bool can_inflate = true;
#endif
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;

}  // namespace

void unpack(host::File& file, const Member& member, const Sink& out) {
    auto local = read_at(file, member.header_offset, local_header_size);
    if (little_endian(local.data(), 4) != local_signature) throw Damaged{"bad local header of " + member.name};
    // The lengths of name and extra field come from the local header, as the extra field there may
    // differ from the central directory's. Offset 100 with a name of 8 bytes and no extra field
    // gives 138.
    std::uint64_t data_offset = std::uint64_t{member.header_offset} + local_header_size +
                                little_endian(local.data() + 26, 2) + little_endian(local.data() + 28, 2);
    if (member.method != 0 && (member.method != 8 || !can_inflate))
        throw Damaged{member.name + ": compression method " + std::to_string(member.method) + " not supported"};

    z_stream z{};
    // Negative window bits ask zlib for raw deflate data, which is what ZIP holds, without zlib's
    // own header and checksum.
    if (member.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK) throw Damaged{"out of memory"};
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::uint64_t size = 0, packed_left = member.packed_size;
    // Stored data has no end mark, so it counts as ended from the start.
    bool stream_end = member.method == 0;
    unsigned char unpacked[64 * 1024];
    auto hand_out = [&](const unsigned char* data, std::size_t n) {
        crc = static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
        size += n;
        if (size > member.size) throw Damaged{member.name + ": longer than its recorded size"};
        out(data, n);
    };
    auto inflate_piece = [&](const unsigned char* data, std::size_t n) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(n);
        // Once the stream has ended, further packed bytes are passed over.
        while (!stream_end) {
            z.next_out = unpacked;
            z.avail_out = sizeof unpacked;
            int r = inflate(&z, Z_NO_FLUSH);
            if (r == Z_BUF_ERROR) break;  // no progress: it needs more input
            if (r != Z_OK && r != Z_STREAM_END) throw Damaged{member.name + ": bad deflate data"};
            hand_out(unpacked, sizeof unpacked - z.avail_out);
            stream_end = r == Z_STREAM_END;
            // A full output buffer may leave more output behind.
            if (z.avail_in == 0 && z.avail_out != 0) break;
        }
    };
    try {
        // Nothing may be thrown through the window reader: it is
        // carried out and thrown again once the reader has returned.
        std::exception_ptr failure;
        host::Status read;
        if (packed_left > 0)
            read = files::read_to_end(file, data_offset, [&](const unsigned char* data, std::size_t n) {
                // The reader knows nothing of the member's end, so a piece may run on into what
                // follows it.
                std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, packed_left));
                packed_left -= take;
                try {
                    if (member.method == 0)
                        hand_out(data, take);
                    else
                        inflate_piece(data, take);
                } catch (...) {
                    failure = std::current_exception();
                    return false;
                }
                return packed_left > 0;
            });
        // Looked at before the read status, as it is why the reading stopped.
        if (failure) std::rethrow_exception(failure);
        if (!read) throw ReadFailed{{"read error"}, read};
        if (packed_left > 0) throw Damaged{member.name + ": truncated"};
        if (!stream_end) throw Damaged{member.name + ": deflate data ends early"};
    } catch (...) {
        // inflateInit2 succeeded before the try, so zlib's state is there to release, here or
        // below on the normal way out.
        if (member.method == 8) inflateEnd(&z);
        throw;
    }
    if (member.method == 8) inflateEnd(&z);
    if (size != member.size) throw Damaged{member.name + ": shorter than its recorded size"};
    if (crc != member.crc) throw Damaged{member.name + ": CRC error"};
}

}  // namespace archive::zip
