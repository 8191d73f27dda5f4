// Standard input as VARDUS lists it: the line ends and the commas of a whole
// block are found in one pass over it, and each line is handed on with the
// commas of its first 128 bytes, so that neither is looked for again line
// by line. The lines are those of the DOS text rule (dos_text.h), and a
// last line without a line end is a line too. Of a line longer than 1023
// characters only its first 1023 come: the listing takes nothing from the
// rest.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "common/text/byte_mask.h"
#include "common/text/dos_text.h"
#include "common/text/text_stream.h"

namespace vardus {

struct ScannedLine {
    // Readable for text::line_readable_span bytes from its first character
    // on, past its end too.
    std::string_view text;
    // Bit i of low is set where byte i of the text is a comma, bit i of high
    // where byte 64 + i is; the bits past the text's end say nothing.
    std::uint64_t commas_low = 0, commas_high = 0;
};

inline constexpr std::size_t scan_window = 64;
// Bytes after a text that its scan reads: the marks of two windows past the
// last line's first one, and the readable span of a line.
inline constexpr std::size_t scan_padding = 4 * scan_window + text::line_readable_span;

// The marks of a text: for window w (bytes 64 w to 64 w + 63 of the buffer)
// the LFs and the commas, a bit for each byte.
struct TextMarks {
    std::uint64_t* line_ends;
    std::uint64_t* commas;
};
// Words each kind of mark needs for a buffer of size bytes, padding included.
inline std::size_t marks_for(std::size_t size) { return size / scan_window + 3; }

// Marks bytes[begin, end) of a buffer readable to end + scan_padding; only
// the LFs within the range are marked.
inline void mark_text(const char* bytes, std::size_t begin, std::size_t end, const TextMarks& marks) {
    if (end == begin) return;
    const std::size_t first = begin / scan_window, last = (end - 1) / scan_window;
    for (std::size_t w = first; w <= last; ++w) marks.line_ends[w] = text::byte_mask(bytes + w * scan_window, '\n');
    for (std::size_t w = first; w <= last + 2; ++w) marks.commas[w] = text::byte_mask(bytes + w * scan_window, ',');
    marks.line_ends[first] &= ~std::uint64_t{0} << (begin % scan_window);
    if (end % scan_window != 0) marks.line_ends[last] &= (std::uint64_t{1} << (end % scan_window)) - 1;
}

inline ScannedLine line_at(const char* bytes, const TextMarks& marks, std::size_t start, std::size_t length) {
    const std::size_t w = start / scan_window, shift = start % scan_window;
    // Two words of marks from the line's start; shifting by one first keeps
    // the shift below 64 when shift is 0.
    const std::uint64_t* c = marks.commas;
    return {std::string_view(bytes + start, length), c[w] >> shift | (c[w + 1] << 1) << (scan_window - 1 - shift),
            c[w + 1] >> shift | (c[w + 2] << 1) << (scan_window - 1 - shift)};
}

// Hands every line of the marked bytes[begin, end) that ends in an LF to
// take(const ScannedLine&), which returns false to refuse one and stop.
// passing_over skips up to the first LF (the rest of a long line) and is
// cleared there. Returns where the first line not handed on starts: the
// one refused, or the rest after the last LF.
template <class Take>
std::size_t take_lines(const char* bytes, std::size_t begin, std::size_t end, const TextMarks& marks,
                       bool& passing_over, bool& refused, Take&& take) {
    std::size_t start = begin;
    refused = false;
    if (begin == end) return begin;  // nothing marked
    for (std::size_t w = begin / scan_window; w * scan_window < end; ++w) {
        for (std::uint64_t ends = marks.line_ends[w]; ends != 0; ends &= ends - 1) {
            const std::size_t lf = w * scan_window + static_cast<std::size_t>(std::countr_zero(ends));
            if (!passing_over) {
                std::size_t length = text::text_before_line_end(bytes + start, lf - start);
                if (!take(line_at(bytes, marks, start, std::min(length, text::line_capacity)))) {
                    refused = true;
                    return start;
                }
            }
            passing_over = false;
            start = lf + 1;
        }
    }
    return start;
}

// The whole of a text in memory, the last line with or without its line
// end: bytes[begin, end) of a buffer readable to end + scan_padding. Returns
// where the line that take refused starts, or end.
template <class Take>
std::size_t take_text(const char* bytes, std::size_t begin, std::size_t end, const TextMarks& marks, Take&& take) {
    mark_text(bytes, begin, end, marks);
    bool passing_over = false, refused = false;
    const std::size_t rest = take_lines(bytes, begin, end, marks, passing_over, refused, take);
    if (refused || rest == end) return rest;
    return take(line_at(bytes, marks, rest, std::min(end - rest, text::line_capacity))) ? end : rest;
}

// Lines read from a source a block at a time.
class LineScanner {
public:
    explicit LineScanner(text::ByteSource& source, std::size_t block_size = 128 * 1024)
        : source_(source),
          block_size_((std::max(block_size, scan_window) + scan_window - 1) / scan_window * scan_window),
          bytes_(static_cast<char*>(::operator new[](buffer_size(), std::align_val_t(carry_area)))),
          line_ends_(new std::uint64_t[marks_for(buffer_size())]),
          commas_(new std::uint64_t[marks_for(buffer_size())]) {
        // What the scan reads beyond the bytes read is set: the carry area
        // here, the padding after each block as it comes. Zeroing all of the
        // buffer would cost a small list a twentieth of its time.
        std::memset(bytes_.get(), 0, carry_area);
    }

    // Hands every line to take(const ScannedLine&), in order, until the end
    // of the text or until take returns false. False when a read failed.
    template <class Take>
    bool scan(Take&& take);

private:
    // Where a block's unread end goes before the next block: a line's first
    // 1023 bytes at most, with room to spare.
    static constexpr std::size_t carry_area = 4096;
    std::size_t buffer_size() const { return carry_area + block_size_ + scan_padding; }

    // Reads the next block after the carried bytes and marks it; the bytes
    // read, 0 at the end of the source, -1 on an error.
    long read_block() {
        end_ = carry_area;
        const long n = source_.read(bytes_.get() + end_, block_size_);
        std::memset(bytes_.get() + end_ + std::max(n, 0L), 0, scan_padding);
        if (n <= 0) {
            at_end_ = true;
            if (n < 0) return n;
        }
        const std::size_t text = text::text_before_end(bytes_.get() + end_, static_cast<std::size_t>(n));
        end_ += text;
        if (text < static_cast<std::size_t>(n)) at_end_ = true;
        mark_text(bytes_.get(), begin_, end_, marks());
        return n;
    }
    TextMarks marks() const { return {line_ends_.get(), commas_.get()}; }

    struct AlignedFree {
        void operator()(char* p) const { ::operator delete[](p, std::align_val_t(carry_area)); }
    };

    text::ByteSource& source_;
    std::size_t block_size_;
    std::unique_ptr<char[], AlignedFree> bytes_;
    std::unique_ptr<std::uint64_t[]> line_ends_, commas_;
    std::size_t begin_ = carry_area;  // the carried bytes, then the block
    std::size_t end_ = carry_area;
    bool at_end_ = false;
    bool passing_over_ = false;  // the rest of a line longer than 1023 characters
};

template <class Take>
bool LineScanner::scan(Take&& take) {
    while (!at_end_) {
        if (read_block() < 0) return false;
        bool refused = false;
        const std::size_t start = take_lines(bytes_.get(), begin_, end_, marks(), passing_over_, refused, take);
        if (refused) return true;
        std::size_t rest = end_ - start;  // a line whose end is still to come
        if (at_end_) {
            if (rest > 0 && !passing_over_)
                take(line_at(bytes_.get(), marks(), start, std::min(rest, text::line_capacity)));
            return true;
        }
        // Past 1023 characters the line's end changes nothing of its first ones.
        if (!passing_over_ && rest > text::line_capacity) {
            if (!take(line_at(bytes_.get(), marks(), start, text::line_capacity))) return true;
            passing_over_ = true;
        }
        if (passing_over_) rest = 0;
        std::memmove(bytes_.get() + carry_area - rest, bytes_.get() + start, rest);
        begin_ = carry_area - rest;
    }
    return true;
}

}  // namespace vardus
