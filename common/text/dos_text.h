// The DOS text rule, the one place every reader of the suite takes it from:
// a line holds at most 1023 characters, its line end included; a CR right
// before an LF is dropped with it, a CR alone stays; the first 0x1A ends the
// text, and nothing after it is read. TEBLON, which reads its nodelist
// untranslated, takes the 0x1A end and the 1023-byte first line from here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace text {

inline constexpr std::size_t line_capacity = 1023;
inline constexpr char end_of_text = 0x1A;

// The length of a line's text whose LF lies at start[lf]: without the CR
// right before the LF, if there is one.
inline std::size_t text_before_line_end(const char* start, std::size_t lf) {
    return lf > 0 && start[lf - 1] == '\r' ? lf - 1 : lf;
}

// Whether a line of this much text fits the line buffer with its line end.
inline constexpr bool fits_line_buffer(std::size_t text_length) { return text_length + 1 <= line_capacity; }

// The bytes of data before the first 0x1A: all of them when there is none.
inline std::size_t text_before_end(const void* data, std::size_t size) {
    const void* mark = std::memchr(data, end_of_text, size);
    return mark ? static_cast<std::size_t>(static_cast<const char*>(mark) - static_cast<const char*>(data)) : size;
}

// Hands the bytes of data before the first 0x1A to take(data, size), in
// pieces, so that take finds in the cache what the search for the 0x1A has
// just read: one trip through memory instead of two. True when a 0x1A
// ended the text.
template <class Byte, class Take>
bool take_text_before_end(const Byte* data, std::size_t size, Take&& take) {
    static_assert(sizeof(Byte) == 1);
    constexpr std::size_t piece = 32 * 1024;
    while (size > 0) {
        const std::size_t n = std::min(size, piece);
        const std::size_t text = text_before_end(data, n);
        if (text > 0) take(data, text);
        if (text < n) return true;
        data += n;
        size -= n;
    }
    return false;
}

// The first line of untranslated bytes: up to and including the first LF
// within the line buffer's 1023 bytes, or those 1023 bytes (all of data
// when it is shorter) when none lies there.
struct RawLine {
    std::size_t length = 0;
    bool has_end = false;
};
inline RawLine first_raw_line(const char* data, std::size_t size) {
    const std::size_t reach = std::min(size, line_capacity);
    const void* lf = std::memchr(data, '\n', reach);
    if (!lf) return {reach, false};
    return {static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1, true};
}

}  // namespace text
