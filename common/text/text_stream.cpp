#include "common/text/text_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/text/byte_mask.h"

namespace text {
namespace {

// A line end can be recognised only with the CR before it and the LF in view.
constexpr std::size_t lookahead = line_capacity + 2;

// Bytes past the block that a window may read; never taken for data.
constexpr std::size_t window_size = 64;
// Bytes past the block that may be read: a window, or the readable span of
// a line that begins at the block's last byte.
constexpr std::size_t block_padding = std::max(window_size, line_readable_span);

// The unread end of a block is shorter than this; the block follows it.
constexpr std::size_t carry_area = 4096;
static_assert(carry_area >= lookahead);

char* new_block(std::size_t size) {
    char* p = static_cast<char*>(::operator new[](carry_area + size + block_padding, std::align_val_t(carry_area)));
    std::memset(p, 0, carry_area + size + block_padding);
    return p;
}

}  // namespace

void TextReader::AlignedFree::operator()(char* p) const { ::operator delete[](p, std::align_val_t(carry_area)); }

TextReader::TextReader(ByteSource& source, std::size_t block_size)
    : source_(source),
      block_size_((std::max(block_size, 2 * lookahead) + carry_area - 1) / carry_area * carry_area),
      block_(new_block(block_size_)),
      base_(block_.get()) {
    begin_ = end_ = carry_area;
}

void TextReader::restart() {
    begin_ = end_ = carry_area;
    end_offset_ = 0;
    at_end_ = failed_ = false;
    window_ = static_cast<std::size_t>(-1);
}

std::uint64_t TextReader::newline_mask_at(std::size_t window) const { return byte_mask(base_ + window, '\n'); }

std::size_t TextReader::find_newline(std::size_t from, std::size_t limit) {
    std::size_t window = from & ~(window_size - 1);
    if (window != window_) {
        window_ = window;
        window_mask_ = newline_mask_at(window);
    }
    std::uint64_t mask = window_mask_ & (~std::uint64_t{0} << (from - window));
    while (mask == 0) {
        window += window_size;
        if (window >= limit) return limit;
        window_ = window;
        window_mask_ = mask = newline_mask_at(window);
    }
    return std::min(window + static_cast<std::size_t>(std::countr_zero(mask)), limit);
}

void TextReader::refill() {
    window_ = static_cast<std::size_t>(-1);
    std::size_t carry = end_ - begin_;
    std::memmove(base_ + carry_area - carry, base_ + begin_, carry);
    begin_ = carry_area - carry;
    end_ = carry_area;
    while (!at_end_ && end_ - begin_ < lookahead) {
        long n = source_.read(base_ + end_, carry_area + block_size_ - end_);
        if (n <= 0) {
            failed_ = n < 0;
            at_end_ = true;
            break;
        }
        const std::size_t text = text_before_end(base_ + end_, static_cast<std::size_t>(n));
        end_ += text;
        end_offset_ += text;
        if (text < static_cast<std::size_t>(n)) at_end_ = true;
    }
}

bool TextReader::read_line(Line& line) {
    if (end_ - begin_ < lookahead && !at_end_) refill();
    std::size_t available = end_ - begin_;
    if (available == 0) return false;
    const char* start = base_ + begin_;
    // An LF at index 1023 still fits when a CR before it is dropped.
    std::size_t reach = std::min(available, line_capacity + 1);
    std::size_t lf = find_newline(begin_, begin_ + reach);
    if (lf < begin_ + reach) {
        std::size_t at = lf - begin_;
        std::size_t length = text_before_line_end(start, at);
        if (fits_line_buffer(length)) {
            line = {std::string_view(start, length), true};
            begin_ += at + 1;
            return true;
        }
    }
    std::size_t length = std::min(available, line_capacity);
    line = {std::string_view(start, length), false};
    begin_ += length;
    return true;
}

std::uint64_t TextReader::pass_lines(const std::array<bool, 256>& stop, std::uint64_t max, TextWriter* out) {
    std::uint64_t passed = 0;
    // Lines that already end in CR LF go out as the bytes they are, in runs.
    std::size_t run_begin = begin_;
    auto flush_run = [&] {
        if (out && begin_ > run_begin) out->write_raw(std::string_view(base_ + run_begin, begin_ - run_begin));
    };
    while (passed < max) {
        if (end_ - begin_ < lookahead && !at_end_) {
            flush_run();
            refill();
            run_begin = begin_;
        }
        if (begin_ == end_) break;
        // Every line that ends before this point was in view with its CR.
        const std::size_t safe_end = at_end_ ? end_ : end_ - lookahead + 1;
        const char* block = base_;
        bool stopped = false;
        std::size_t window = begin_ & ~(window_size - 1);
        std::uint64_t mask = newline_mask_at(window) & (~std::uint64_t{0} << (begin_ - window));
        while (passed < max && begin_ < safe_end) {
            while (mask == 0) {
                window += window_size;
                if (window >= end_) break;
                mask = newline_mask_at(window);
            }
            if (mask == 0) {
                stopped = true;  // no line end in view: a last line without one
                break;
            }
            std::size_t lf = window + static_cast<std::size_t>(std::countr_zero(mask));
            mask &= mask - 1;
            if (lf >= end_ || stop[static_cast<unsigned char>(block[begin_])]) {
                stopped = true;
                break;
            }
            std::size_t length = text_before_line_end(block + begin_, lf - begin_);
            bool crlf = length < lf - begin_;
            if (!fits_line_buffer(length)) {
                stopped = true;  // a long line: its pieces are read_line's
                break;
            }
            if (out && !crlf) {
                flush_run();
                out->write_line({std::string_view(block + begin_, length), true});
                run_begin = lf + 1;
            }
            begin_ = lf + 1;
            ++passed;
        }
        if (stopped) break;
    }
    flush_run();
    return passed;
}

TextWriter::TextWriter(ByteSink& sink, std::size_t block_size)
    : sink_(sink), block_size_(std::max<std::size_t>(block_size, 16)), block_(new char[block_size_ + claim_slack]) {}

void TextWriter::make_room(std::size_t size) {
    if (end_ + size > block_size_) flush();
}

void TextWriter::write_raw(std::string_view bytes) {
    while (!bytes.empty()) {
        if (end_ == block_size_) flush();
        std::size_t n = std::min(bytes.size(), block_size_ - end_);
        std::memcpy(block_.get() + end_, bytes.data(), n);
        end_ += n;
        bytes.remove_prefix(n);
    }
}

void TextWriter::write(std::string_view text) {
    while (!text.empty()) {
        auto lf = text.find('\n');
        write_raw(text.substr(0, lf));
        if (lf == std::string_view::npos) break;
        write_raw("\r\n");
        text.remove_prefix(lf + 1);
    }
}

bool TextWriter::flush() {
    if (end_ > 0 && !failed_) failed_ = !sink_.write_all(block_.get(), end_);
    end_ = 0;
    return !failed_;
}

}  // namespace text
