/*
 * Cuts a byte source into lines and gathers output into blocks for a sink. Reading tops up the
 * block when too few bytes are unread, then hands out a view straight into it, which the next call
 * may move. A 0x1A or a read error ends the input, but lines buffered before it are still
 * delivered. Output waits in its own block until that fills or is flushed, so the caller must
 * flush last.
 */
#include "common/text_stream.h"

#include <algorithm>
#include <cstring>

namespace frame {
namespace {

// A line end can be recognised only with the CR before it and the LF in view.
constexpr std::size_t lookahead = line_capacity + 2;

}  // namespace

// At least twice the lookahead: refill keeps less than one lookahead of unread bytes, so it has
// room to read into, and a zero-size read cannot pass for the end.
TextReader::TextReader(ByteSource& source, std::size_t block_size)
    : source_(source), block_size_(std::max(block_size, 2 * lookahead)), block_(new char[block_size_]) {}

void TextReader::restart() {
    begin_ = end_ = 0;
    at_end_ = failed_ = false;
}

void TextReader::refill() {
    std::memmove(block_.get(), block_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (!at_end_ && end_ < lookahead) {
        long n = source_.read(block_.get() + end_, block_size_ - end_);
        if (n <= 0) {
            failed_ = n < 0;
            at_end_ = true;
            break;
        }
        char* fresh = block_.get() + end_;
        end_ += static_cast<std::size_t>(n);
        // Bytes kept from before were searched when they came.
        if (auto* eof = static_cast<char*>(std::memchr(fresh, 0x1A, static_cast<std::size_t>(n)))) {
            end_ = static_cast<std::size_t>(eof - block_.get());
            at_end_ = true;
        }
    }
}

bool TextReader::read_line(Line& line) {
    if (end_ - begin_ < lookahead && !at_end_) refill();
    std::size_t available = end_ - begin_;
    if (available == 0) return false;
    const char* start = block_.get() + begin_;
    // An LF at index 1023 still fits when a CR before it is dropped.
    std::size_t reach = std::min(available, line_capacity + 1);
    // With a capacity of 1023, 1022 characters and CR LF put the LF at index 1023 and make a whole
    // line. 1023 characters and a bare LF go out as a piece without an end; the next call returns
    // the empty rest with it.
    if (auto* lf = static_cast<const char*>(std::memchr(start, '\n', reach))) {
        std::size_t at = static_cast<std::size_t>(lf - start);
        std::size_t length = (at > 0 && start[at - 1] == '\r') ? at - 1 : at;
        if (length + 1 <= line_capacity) {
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

TextWriter::TextWriter(ByteSink& sink, std::size_t block_size)
    : sink_(sink), block_size_(std::max<std::size_t>(block_size, 16)), block_(new char[block_size_]) {}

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
    // Emptied after a failure too, so that write_raw's loop still finds room; later output is
    // dropped.
    end_ = 0;
    return !failed_;
}

}  // namespace frame
