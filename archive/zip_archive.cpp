/*
 * Unpacks one ZIP member by streaming its packed bytes from the file, copying or inflating them,
 * and passing each piece to the sink while size and CRC-32 are counted. Method, sizes and CRC come
 * from the central directory's Member; the local header only serves to find where the data starts.
 */
#include "archive/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "common/files/read_to_end.h"

namespace archive::zip {

namespace {

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;

}  // namespace

void unpack(host::File& file, const Member& member, const Sink& out) {
    auto local = read_at(file, member.header_offset, local_header_size);
    if (little_endian(local.data(), 4) != local_signature) throw Damaged{"bad local header of " + member.name};
    // The name and extra field lengths are the local header's own, as its extra field may differ
    // from the central one. A header at 0 with a 10-byte name and no extra field puts the data at
    // 40. The 64-bit sum cannot wrap.
    std::uint64_t data_offset = std::uint64_t{member.header_offset} + local_header_size +
                                little_endian(local.data() + 26, 2) + little_endian(local.data() + 28, 2);
    if (member.method != 0 && member.method != 8)
        throw Damaged{member.name + ": compression method " + std::to_string(member.method) + " not supported"};

    z_stream z{};
    // Negative window bits select raw deflate, without zlib's header and checksum.
    if (member.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK) throw Damaged{"out of memory"};
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::uint64_t size = 0, packed_left = member.packed_size;
    // Stored data has no end mark, so it counts as ended from the start.
    bool stream_end = member.method == 0;
    unsigned char unpacked[64 * 1024];
    auto hand_out = [&](const unsigned char* data, std::size_t n) {
        crc = static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
        size += n;
        // Checked before the sink is called, so it never receives more than the recorded size.
        if (size > member.size) throw Damaged{member.name + ": longer than its recorded size"};
        out(data, n);
    };
    // The state in z carries over from piece to piece. Input after the end of the stream is
    // ignored.
    auto inflate_piece = [&](const unsigned char* data, std::size_t n) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(n);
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
        // An empty stored member needs no read. A deflated one without packed bytes fails below,
        // as even an empty stream has an end mark.
        if (packed_left > 0)
            read = files::read_to_end(file, data_offset, [&](const unsigned char* data, std::size_t n) {
                // The reader's piece may reach past the member's data.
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
        // Comes before the other checks, which would otherwise blame the early stop on a truncated
        // member.
        if (failure) std::rethrow_exception(failure);
        if (!read) throw ReadFailed{{"read error"}, read};
        if (packed_left > 0) throw Damaged{member.name + ": truncated"};
        if (!stream_end) throw Damaged{member.name + ": deflate data ends early"};
    } catch (...) {
        // Frees zlib's state on every throw, the sink's own included.
        if (member.method == 8) inflateEnd(&z);
        throw;
    }
    if (member.method == 8) inflateEnd(&z);
    // Too much data has already thrown in hand_out, so a difference here means too little.
    if (size != member.size) throw Damaged{member.name + ": shorter than its recorded size"};
    if (crc != member.crc) throw Damaged{member.name + ": CRC error"};
}

}  // namespace archive::zip
