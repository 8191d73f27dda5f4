/*
 * Unpacks the current member of an ARC archive and checks the result. Bytes come through
 * PackedInput, which counts down the archive's packed_left_, go through the decoder that the
 * member's method picks, for some methods on through Unrepeat, and end in Output, which keeps the
 * running CRC and size and feeds the sink. The member must be the one that next has just read,
 * since next sets packed_left_. Pieces reach the sink before the final checks, so the caller must
 * be ready to discard them when Damaged is thrown.
 */
#include "archive/arc_archive.h"

#include <array>
#include <cstring>
#include <vector>

namespace archive::arc {

namespace {

constexpr unsigned char repeat_mark = 0x90;  // DLE of the run-length packing

// Collects unpacked bytes, counts and checks them, and hands them out; no
// byte past the member's recorded size goes out, so a member that unpacks
// to more stops there.
class Output {
public:
    Output(const Sink& out, const Member& member) : out_(out), member_(member) {}
    ~Output() = default;
    void put(unsigned char c) {
        buffer_[used_++] = c;
        if (used_ == buffer_.size()) flush();
    }
    void flush() {
        crc_ = crc16_arc(crc_, buffer_.data(), used_);
        size_ += used_;
        // Tested before the sink is called, so the piece that goes over the recorded size is
        // withheld whole.
        if (size_ > member_.size) throw Damaged{member_.name + " has a wrong size"};
        if (used_) out_(buffer_.data(), used_);
        used_ = 0;
    }
    std::uint16_t crc() const { return crc_; }
    std::uint64_t size() const { return size_; }

private:
    const Sink& out_;
    const Member& member_;
    std::array<unsigned char, 64 * 1024> buffer_;
    std::size_t used_ = 0;
    std::uint16_t crc_ = 0;
    std::uint64_t size_ = 0;
};

// Undoes the run-length packing: DLE n repeats the last byte n-1 more times,
// DLE 0 stands for the DLE byte itself.
class Unrepeat {
public:
    explicit Unrepeat(Output& out) : out_(out) {}
    void put(unsigned char c) {
        if (in_repeat_) {
            in_repeat_ = false;
            if (c == 0) {
                // The literal DLE leaves last_ alone: 41 90 00 90 02 unpacks to 41 90 41.
                out_.put(repeat_mark);
            } else {
                // A count of 3 after byte 41 gives two more: --c yields 2 and 1, then 0 ends the
                // loop. Zero is handled above, as here it would wrap to 255.
                if (!has_last_) throw Damaged{"a repeat before any byte"};
                while (--c) out_.put(last_);
            }
        } else if (c == repeat_mark) {
            in_repeat_ = true;
        } else {
            out_.put(last_ = c);
            has_last_ = true;
        }
    }

private:
    Output& out_;
    unsigned char last_ = 0;
    bool has_last_ = false;
    bool in_repeat_ = false;
};

}  // namespace

// The current member's packed bytes, and nothing beyond them.
class PackedInput {
public:
    explicit PackedInput(Archive& archive) : archive_(archive) {}
    int get() {
        if (archive_.packed_left_ == 0) return -1;
        --archive_.packed_left_;
        int c = archive_.read_byte();
        if (c < 0) throw Damaged{"the archive ends inside a member"};
        return c;
    }

private:
    Archive& archive_;
};

namespace {

// Squeezed: a Huffman tree of at most 256 inner nodes, then the codes, bit by
// bit from the lowest bit of each byte, up to the end code 256 or the end of
// the data.
template <typename Put>
void unsqueeze(PackedInput& in, Put put) {
    auto read16 = [&] {
        int lo = in.get(), hi = in.get();
        if (lo < 0 || hi < 0) throw Damaged{"a short Huffman tree"};
        return static_cast<std::int16_t>(lo | (hi << 8));
    };
    int nodes = read16();
    if (nodes < 0 || nodes > 256) throw Damaged{"a Huffman tree of a wrong size"};
    if (nodes == 0) return;
    std::vector<std::array<int, 2>> tree(static_cast<std::size_t>(nodes));
    for (auto& node : tree) {
        for (int& child : node) {
            child = read16();
            // Inner nodes are 0 to nodes-1 and leaves -1 to -257, so no walk leaves the vector. A
            // tree with a cycle still comes to an end, as each step uses up a bit.
            if (child >= nodes || child < -257) throw Damaged{"a Huffman tree that points nowhere"};
        }
    }
    int node = 0, byte = 0, bits_left = 0;
    for (;;) {
        if (bits_left == 0) {
            byte = in.get();
            if (byte < 0) return;  // the end code is optional: size and CRC tell
            bits_left = 8;
        }
        node = tree[static_cast<std::size_t>(node)][byte & 1];
        byte >>= 1;
        --bits_left;
        if (node < 0) {
            // Leaf -1 is byte 0, -66 is byte 65 and -257 the end code 256.
            int value = -(node + 1);
            if (value == 256) return;
            put(static_cast<unsigned char>(value));
            node = 0;
        }
    }
}

// Crunched and squashed: LZW with codes of 9 bits growing to max_bits, read
// the way compress reads them, in groups of as many bytes as a code has bits,
// a group cut short whenever the code width changes; 256 clears the table.
template <typename Put>
void unlzw(PackedInput& in, int max_bits, Put put) {
    constexpr int first_free = 257, clear = 256, initial_bits = 9;
    const int table_size = 1 << max_bits;
    std::vector<std::uint16_t> prefix(static_cast<std::size_t>(table_size));
    std::vector<unsigned char> suffix(static_cast<std::size_t>(table_size));
    std::vector<unsigned char> stack(static_cast<std::size_t>(table_size) + 1);
    for (int i = 0; i < 256; ++i) suffix[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);

    int n_bits = initial_bits, max_code = (1 << n_bits) - 1, free_entry = first_free;
    bool clear_pending = false;
    unsigned char group[16];
    int group_bits = 0, offset = 0;

    auto get_code = [&]() -> int {
        if (clear_pending || offset >= group_bits || free_entry > max_code) {
            if (free_entry > max_code) {
                ++n_bits;
                // At the widest code max_code becomes table_size, which free_entry never exceeds,
                // so the width stops growing: for 12 bits both stop at 4096.
                max_code = n_bits == max_bits ? table_size : (1 << n_bits) - 1;
            }
            if (clear_pending) {
                n_bits = initial_bits;
                max_code = (1 << n_bits) - 1;
                clear_pending = false;
            }
            int size = 0;
            for (; size < n_bits; ++size) {
                int c = in.get();
                if (c < 0) break;
                group[size] = static_cast<unsigned char>(c);
            }
            if (size == 0) return -1;
            offset = 0;
            // The bound for offsets at which a whole code still starts. Nine bytes of 9-bit codes
            // give 72 - 8 = 64, so offsets 0 to 63 yield eight codes; a last group of four bytes
            // gives 24, so three codes, at 0, 9 and 18.
            group_bits = (size << 3) - (n_bits - 1);
        }
        if (offset >= group_bits) return -1;
        int code = 0;
        for (int i = 0; i < n_bits; ++i) {
            int bit = offset + i;
            code |= ((group[bit >> 3] >> (bit & 7)) & 1) << i;
        }
        offset += n_bits;
        return code;
    };

    int old_code = get_code();
    if (old_code < 0) return;
    if (old_code > 255) throw Damaged{"a first code that is no byte"};
    unsigned char last_char = static_cast<unsigned char>(old_code);
    put(last_char);
    for (int code; (code = get_code()) >= 0;) {
        if (code == clear) {
            clear_pending = true;
            // The first code after a clear has no predecessor, yet the loop below adds an entry
            // for it. Starting at 256 puts that entry under the clear code's own number, and the
            // next one lands on 257.
            free_entry = first_free - 1;
            if ((code = get_code()) < 0) break;
        }
        int in_code = code;
        std::size_t depth = 0;
        if (code >= free_entry) {
            if (code > free_entry) throw Damaged{"a code not yet defined"};
            // The code about to be defined: its string is the previous one plus that string's own
            // first byte. Codes 65, 257 give A, then AA, and 257 is then stored as prefix 65 with
            // suffix A.
            stack[depth++] = last_char;
            code = old_code;
        }
        while (code >= 256) {
            // The entry made right after a clear has a prefix from before it, so links need not
            // lead to lower codes. The bound ends a walk that never gets below 256 and leaves one
            // slot for the final byte.
            if (depth >= stack.size() - 1) throw Damaged{"a code chain that loops"};
            stack[depth++] = suffix[static_cast<std::size_t>(code)];
            code = prefix[static_cast<std::size_t>(code)];
        }
        last_char = suffix[static_cast<std::size_t>(code)];
        stack[depth++] = last_char;
        while (depth > 0) put(stack[--depth]);
        if (free_entry < table_size) {
            prefix[static_cast<std::size_t>(free_entry)] = static_cast<std::uint16_t>(old_code);
            suffix[static_cast<std::size_t>(free_entry)] = last_char;
            ++free_entry;
        }
        old_code = in_code;
    }
}

}  // namespace

// Takes and returns the running value, so a CRC carried over pieces equals one over the whole;
// there is no final inversion.
std::uint16_t crc16_arc(std::uint16_t crc, const unsigned char* data, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t r = static_cast<std::uint16_t>(i);
            for (int b = 0; b < 8; ++b) r = static_cast<std::uint16_t>((r & 1) ? (r >> 1) ^ 0xA001 : r >> 1);
            t[i] = r;
        }
        return t;
    }();
    for (std::size_t i = 0; i < size; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

void Archive::unpack(const Member& member, const Sink& out) {
    PackedInput in(*this);
    Output output(out, member);
    Unrepeat unrepeat(output);
    auto put_plain = [&](unsigned char c) { output.put(c); };
    auto put_repeated = [&](unsigned char c) { unrepeat.put(c); };
    switch (member.method) {
    case stored_old:
    case stored:
        for (int c; (c = in.get()) >= 0;) output.put(static_cast<unsigned char>(c));
        break;
    case packed:
        for (int c; (c = in.get()) >= 0;) unrepeat.put(static_cast<unsigned char>(c));
        break;
    case squeezed: unsqueeze(in, put_repeated); break;
    case crunched: {
        // Crunched data opens with a byte giving its widest code; an empty member gives -1 here
        // and is refused too.
        int bits = in.get();
        if (bits != 12) throw Damaged{"crunched data of a wrong code size"};
        unlzw(in, 12, put_repeated);
        break;
    }
    case squashed: unlzw(in, 13, put_plain); break;
    default: throw Damaged{"packing method " + std::to_string(member.method) + " is not supported"};
    }
    // Reading on also leaves packed_left_ at 0, so that next finds the following header.
    while (in.get() >= 0) {}  // data after an end code
    // Up to 64 KiB less one byte may still wait in the buffer, outside both size and CRC.
    output.flush();
    if (output.size() != member.size) throw Damaged{member.name + " has a wrong size"};
    if (output.crc() != member.crc) throw Damaged{member.name + " fails its CRC check"};
}

}  // namespace archive::arc
