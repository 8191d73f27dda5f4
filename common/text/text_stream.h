// DOS text-mode streams over raw byte sources and sinks, the same on every
// host: on reading, lines as the DOS text rule (dos_text.h) makes them; on
// writing, each line end goes out as CR LF.
// Both move data in large blocks; the line-by-line view is theirs alone.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/text/dos_text.h"

namespace text {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes read, 0 at the end, -1 on a read error.
    virtual long read(void* buffer, std::size_t size) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write_all(const void* buffer, std::size_t size) = 0;
};

// One line as a text-mode read of at most 1023 characters delivers it: its
// text without the line end, and whether a line end closed it. A longer line
// arrives in pieces of 1023 characters that have no line end.
struct Line {
    std::string_view text;
    bool has_end = false;

    bool empty() const { return text.empty() && !has_end; }
    // The first character as the reader sees it, the line end included.
    char first() const { return text.empty() ? '\n' : text[0]; }
    bool operator==(const Line& other) const { return text == other.text && has_end == other.has_end; }
};

// From the first character of a line that TextReader::read_line delivers,
// this many bytes may be read, past the line's end too (what lies there is
// no part of the line): room for whole vector loads over a short line.
inline constexpr std::size_t line_readable_span = 192;

class TextReader {
public:
    explicit TextReader(ByteSource& source, std::size_t block_size = 128 * 1024);

    // Reads the next line; false at the end of the text or on a read error.
    // The line's text stays valid until the next call.
    bool read_line(Line& line);

    // Passes over up to max lines at once, writing each to out when one is
    // given: whole lines with their line end, each within the 1023-character
    // limit, whose first character is not one that stop marks. Ends before
    // any other line, which read_line then takes. Returns the lines passed.
    std::uint64_t pass_lines(const std::array<bool, 256>& stop, std::uint64_t max, class TextWriter* out);

    // A read error ended the text early.
    bool failed() const { return failed_; }
    // The source's bytes taken so far, up to the end of the line last read
    // or passed: where the next line starts, counted from the first byte.
    std::uint64_t consumed() const { return end_offset_ - (end_ - begin_); }

    // Starts over, for a source that has been set back to its first byte.
    void restart();

private:
    void refill();
    // The index of the first LF in [from, limit) of the block, or limit.
    std::size_t find_newline(std::size_t from, std::size_t limit);
    // Bit i set when the block's byte at window + i is an LF.
    std::uint64_t newline_mask_at(std::size_t window) const;

    struct AlignedFree {
        void operator()(char* p) const;
    };

    ByteSource& source_;
    std::size_t block_size_;
    // The carry area, where the unread end of one block goes before the
    // next, then the block itself, page-aligned for the copies of the host.
    std::unique_ptr<char[], AlignedFree> block_;
    char* base_ = nullptr;  // where begin_ and end_ count from
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t end_offset_ = 0;  // of the source's byte at end_
    bool at_end_ = false;
    bool failed_ = false;
    // The LF positions of one 64-byte window of the block, found at once.
    std::size_t window_ = static_cast<std::size_t>(-1);
    std::uint64_t window_mask_ = 0;
};

class TextWriter {
public:
    explicit TextWriter(ByteSink& sink, std::size_t block_size = 128 * 1024);

    // Writes the line's text and, when it had one, a CR LF line end.
    void write_line(const Line& line) {
        if (line.text.size() + 2 > block_size_) {
            // Longer than a block: in pieces, its line end too.
            write_raw(line.text);
            if (line.has_end) write_raw("\r\n");
            return;
        }
        if (end_ + line.text.size() + 2 > block_size_) make_room(line.text.size() + 2);
        std::char_traits<char>::copy(block_.get() + end_, line.text.data(), line.text.size());
        end_ += line.text.size();
        if (line.has_end) {
            block_[end_++] = '\r';
            block_[end_++] = '\n';
        }
    }

    // A place for size bytes (at most the block size) at the end of the
    // output, counted as written; the bytes are the caller's to fill before
    // the next call. Up to claim_slack bytes after them may be written too,
    // and are overwritten by what follows.
    char* claim(std::size_t size) {
        if (end_ + size > block_size_) make_room(size);
        char* place = block_.get() + end_;
        end_ += size;
        return place;
    }
    static constexpr std::size_t claim_slack = 32;

    // Writes text, turning every "\n" into CR LF.
    void write(std::string_view text);
    // Writes bytes as they are.
    void write_raw(std::string_view bytes);

    // Hands every buffered byte to the sink; false once any write failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    void make_room(std::size_t size);

    ByteSink& sink_;
    std::size_t block_size_;
    std::unique_ptr<char[]> block_;
    std::size_t end_ = 0;
    bool failed_ = false;
};

}  // namespace text
