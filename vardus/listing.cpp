#include "vardus/listing.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "common/text/byte_mask.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vardus {
namespace {

// Box characters of code page 437.
constexpr char light_vertical = '\xB3';
constexpr std::size_t segment_widths[] = {12, 23, 14, 16, 7};

// The columns: each segment between two borders holds a blank, at most
// its text width of the field, and blanks to its end. Address and Baud show
// the longest values a node line gives them whole (a five-digit net, "/", a
// five-digit node; five digits of baud rate): a cut address is another
// node's.
constexpr std::string_view headings[] = {"Address", "Name", "Location", "Telephone", "Baud"};
constexpr std::size_t text_widths[] = {11, 22, 13, 15, 5};

// Where column i's text begins: a blank after the border before it.
constexpr std::size_t column_at(std::size_t i) {
    std::size_t border = 1;
    for (std::size_t k = 0; k < i; ++k) border += segment_widths[k] + 1;
    return border + 2;
}
constexpr bool texts_fit() {
    for (std::size_t i = 0; i < 5; ++i)
        if (text_widths[i] + 1 > segment_widths[i] || headings[i].size() + 1 > segment_widths[i]) return false;
    return true;
}
static_assert(texts_fit());
static_assert(column_at(5) == row_width + 1, "a row is one blank, the borders and the columns");
constexpr std::size_t address_at = column_at(0), name_at = column_at(1), location_at = column_at(2),
                      telephone_at = column_at(3), baud_at = column_at(4);

std::string ruled_row(char left, char fill, char joint, char right) {
    std::string row = " ";
    row += left;
    for (std::size_t i = 0; i < 5; ++i) {
        if (i > 0) row += joint;
        row.append(segment_widths[i], fill);
    }
    row += right;
    return row;
}

std::string_view cut(std::string_view text, std::size_t length) {
    return text.substr(0, std::min(text.size(), length));
}

// A value cut to its width over a column of blanks, as "%-W.Ws" puts it.
inline void put_column(char* column, std::string_view value, std::size_t width) {
    value = cut(value, width);
    if (!value.empty()) std::memcpy(column, value.data(), value.size());  // a missing field has no data
}

// Splits the line into up to count fields, a run of commas being one
// separator; the fields it does not have stay empty.
void split_fields_slowly(std::string_view line, std::string_view* const* fields, int count) {
    const char* p = line.data();
    std::size_t n = line.size(), i = 0;
    for (int k = 0; k < count; ++k) {
        while (i < n && p[i] == ',') ++i;
        if (i == n) return;
        std::size_t start = i;
        while (i < n && p[i] != ',') ++i;
        *fields[k] = std::string_view(p + start, i - start);
    }
}

// One flag for each of 128 bytes, in two words: bit i of lo is byte i, bit i
// of hi byte 64 + i.
struct Bits {
    std::uint64_t lo = 0, hi = 0;

    Bits operator&(Bits o) const { return {lo & o.lo, hi & o.hi}; }
    Bits operator~() const { return {~lo, ~hi}; }
    // Each flag moved to the next byte, or to the one before.
    Bits to_next() const { return {lo << 1, hi << 1 | lo >> 63}; }
    Bits to_previous() const { return {lo >> 1 | hi << 63, hi >> 1}; }
    bool any() const { return (lo | hi) != 0; }
    int first() const { return lo ? std::countr_zero(lo) : 64 + std::countr_zero(hi); }
    void clear_first() {
        if (lo)
            lo &= lo - 1;
        else
            hi &= hi - 1;
    }
};

// The first n of the 128 flags.
Bits first_flags(std::size_t n) {
    auto ones = [](std::size_t k) { return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1; };
    return {ones(n), n > 64 ? ones(n - 64) : 0};
}

// The fields of the line's first 128 bytes found at once: where the runs of
// other characters begin and end.
void split_fields(std::string_view line, std::string_view* const* fields, int count) {
    if (line.size() > 128) return split_fields_slowly(line, fields, count);
    alignas(16) char bytes[128] = {};
    if (!line.empty()) std::memcpy(bytes, line.data(), line.size());
    Bits commas{text::byte_mask(bytes, ','), text::byte_mask(bytes + 64, ',')};
    Bits text = first_flags(line.size()) & ~commas;
    Bits starts = text & ~text.to_next();
    Bits ends = text & ~text.to_previous();
    for (int k = 0; k < count && starts.any(); ++k) {
        int start = starts.first(), end = ends.first();
        *fields[k] = std::string_view(line.data() + start, static_cast<std::size_t>(end - start + 1));
        starts.clear_first();
        ends.clear_first();
    }
}

}  // namespace

NodeFields split_node_line(std::string_view line) {
    NodeFields f;
    std::string_view* const fields[] = {&f.number, &f.name, &f.location, &f.sysop, &f.telephone, &f.baud};
    split_fields(line, fields, 6);
    return f;
}

NodeFields split_node_line_by_bytes(std::string_view line) {
    NodeFields f;
    std::string_view* const fields[] = {&f.number, &f.name, &f.location, &f.sysop, &f.telephone, &f.baud};
    split_fields_slowly(line, fields, 6);
    return f;
}

KeywordFields split_keyword_line(std::string_view line) {
    KeywordFields f;
    std::string_view* const fields[] = {&f.keyword, &f.number};
    split_fields(line, fields, 2);
    return f;
}

void blank_underscores(char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) text[i] = text[i] == '_' ? ' ' : text[i];  // stores every byte: vectorised
}

void format_node_row(char* row, std::string_view current_net, const NodeFields& fields) {
    static const std::string empty_row = ruled_row(light_vertical, ' ', light_vertical, light_vertical);
    std::char_traits<char>::copy(row, empty_row.data(), row_width);
    // The address: net, "/", node number of at most five characters, all shown.
    char address[net_width + 1 + 5 + 64];
    std::size_t net = std::min(current_net.size(), sizeof address - 6);
    std::char_traits<char>::copy(address, current_net.data(), net);
    address[net] = '/';
    std::string_view number = cut(fields.number, 5);
    std::char_traits<char>::copy(address + net + 1, number.data(), number.size());
    put_column(row + address_at, std::string_view(address, net + 1 + number.size()), text_widths[0]);
    put_column(row + name_at, cut(fields.name, 25), text_widths[1]);
    put_column(row + location_at, cut(fields.location, 16), text_widths[2]);
    // Name and location stand side by side: one pass of fixed length over
    // both shows their underscores as blanks.
    blank_underscores(row + name_at, location_at + text_widths[2] - name_at);
    put_column(row + telephone_at, cut(fields.telephone, 16), text_widths[3]);
    put_column(row + baud_at, cut(fields.baud, 5), text_widths[4]);
}

namespace {

// A node line's row with its CR LF, the plain way.
void format_node_line_plainly(char* row, const RowNet& net, std::string_view line) {
    format_node_row(row, std::string_view(net.text, net.size), split_node_line(line));
    row[row_width] = '\r';
    row[row_width + 1] = '\n';
}

#if defined(__SSE2__)
// The first n bytes at p (n at most 16 * chunks) over blanks, stored as
// whole 16-byte vectors at out; with underscores_blanked, underscores too
// become blanks, as blank_underscores makes them.
template <bool underscores_blanked, int chunks>
inline void put_vector_column(char* out, const char* p, std::size_t n) {
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i shown = _mm_set1_epi8(static_cast<char>(n));
    for (int c = 0; c < chunks; ++c) {
        const __m128i index = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                           _mm_set1_epi8(static_cast<char>(16 * c)));
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * c));
        __m128i keep = _mm_cmpgt_epi8(shown, index);
        if (underscores_blanked) keep = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), keep);
        v = _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, blank));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * c), v);
    }
}

// The first flag of two words, and the flag taken away; without branches,
// whose outcome the lengths of the fields would make random.
inline int take_first(std::uint64_t& low, std::uint64_t& high) {
    const bool in_low = low != 0;
    const int at = std::countr_zero(low) + (in_low ? 0 : std::countr_zero(high));
    low &= low - (in_low ? 1 : 0);
    high &= high - (in_low ? 0 : 1);
    return at;
}

// The row built in place: the fields found with byte masks over the line
// itself, each column stored whole from left to right (a column's blanks
// run on under the next, which overwrites them), then the borders.
void format_node_line_sse2(char* row, const RowNet& net, std::string_view line, std::uint64_t commas_low,
                           std::uint64_t commas_high) {
    const char* p = line.data();
    const std::size_t size = line.size();
    auto ones = [](std::size_t k) { return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1; };
    const std::uint64_t text_low = ones(size) & ~commas_low;
    const std::uint64_t text_high = (size > 64 ? ones(size - 64) : 0) & ~commas_high;
    std::uint64_t starts_low = text_low & ~(text_low << 1);
    std::uint64_t starts_high = text_high & ~(text_high << 1 | text_low >> 63);
    std::uint64_t ends_low = text_low & ~(text_low >> 1 | text_high << 63);
    std::uint64_t ends_high = text_high & ~(text_high >> 1);
    // Field k's first byte and length; a field the line lacks is empty and
    // points at the line's start, which may be read.
    std::size_t start[6], length[6];
    for (int k = 0; k < 6; ++k) {
        const bool present = (starts_low | starts_high) != 0;
        const int first = take_first(starts_low, starts_high), last = take_first(ends_low, ends_high);
        start[k] = present ? static_cast<std::size_t>(first) : 0;
        length[k] = present ? static_cast<std::size_t>(last - first + 1) : 0;
    }
    // The address in three overlapping 64-bit stores over its eleven bytes:
    // blanks for its end, the net and "/" with blanks after them, and at
    // most five characters of the number with blanks after them; the
    // blanks past the column run on under the name.
    constexpr std::uint64_t blanks = 0x2020202020202020u;
    std::uint64_t number = 0;
    std::memcpy(&number, p + start[0], sizeof number);
    const std::uint64_t digits = (std::uint64_t{1} << (8 * std::min<std::size_t>(length[0], 5))) - 1;
    number = (number & digits) | (blanks & ~digits);
    std::memcpy(row + address_at + 8, &blanks, sizeof blanks);
    std::memcpy(row + address_at, &net.address, sizeof net.address);
    std::memcpy(row + address_at + net.size + 1, &number, sizeof number);
    static_assert(text_widths[0] == 11 && net_width + 1 + 5 == text_widths[0]);
    static_assert(text_widths[1] <= 32 && text_widths[2] <= 16 && text_widths[3] <= 16 && text_widths[4] <= 16);
    put_vector_column<true, 2>(row + name_at, p + start[1], std::min(length[1], text_widths[1]));
    put_vector_column<true, 1>(row + location_at, p + start[2], std::min(length[2], text_widths[2]));
    put_vector_column<false, 1>(row + telephone_at, p + start[4], std::min(length[4], text_widths[3]));
    put_vector_column<false, 1>(row + baud_at, p + start[5], std::min(length[5], text_widths[4]));
    row[0] = ' ';
    for (std::size_t i = 0; i < 5; ++i) {
        row[column_at(i) - 2] = light_vertical;
        row[column_at(i) - 1] = ' ';
    }
    row[row_width - 2] = ' ';
    row[row_width - 1] = light_vertical;
    row[row_width] = '\r';
    row[row_width + 1] = '\n';
}
#endif

}  // namespace

RowNet row_net(std::string_view current_net) {
    RowNet net;
    net.address = 0;
    net.size = std::min(current_net.size(), net_width);
    if (net.size != 0) std::memcpy(net.text, current_net.data(), net.size);  // an empty view may have no data
    for (std::size_t i = 0; i < net.size; ++i)
        net.address |= std::uint64_t{static_cast<unsigned char>(net.text[i])} << (8 * i);
    net.address |= std::uint64_t{'/'} << (8 * net.size);
    for (std::size_t i = net.size + 1; i < 8; ++i) net.address |= std::uint64_t{' '} << (8 * i);
    return net;
}

namespace {

void format_node_line_by_fields(char* row, const RowNet& net, std::string_view line, std::uint64_t, std::uint64_t) {
    format_node_line_plainly(row, net, line);
}

#if defined(__SSE2__)
void format_node_line_by_vectors(char* row, const RowNet& net, std::string_view line, std::uint64_t commas_low,
                                 std::uint64_t commas_high) {
    // Every field of a line this short lies within the bytes the masks see.
    if (line.size() <= 128) return format_node_line_sse2(row, net, line, commas_low, commas_high);
    format_node_line_plainly(row, net, line);
}
#endif

constexpr RowKernel row_kernels_built[] = {
    {"plain", format_node_line_by_fields},
#if defined(__SSE2__)
    {"sse2", format_node_line_by_vectors},
#endif
};

}  // namespace

std::span<const RowKernel> row_kernels() { return row_kernels_built; }

void format_node_line(char* row, const RowNet& net, std::string_view line, std::uint64_t commas_low,
                      std::uint64_t commas_high) {
    row_kernels_built[std::size(row_kernels_built) - 1].format(row, net, line, commas_low, commas_high);
}

void format_node_line(char* row, const RowNet& net, std::string_view line) {
    format_node_line(row, net, line, text::byte_mask(line.data(), ','), text::byte_mask(line.data() + 64, ','));
}

std::string node_row(std::string_view current_net, const NodeFields& fields) {
    std::string row(row_width, ' ');
    format_node_row(row.data(), current_net, fields);
    return row;
}

std::string top_border() { return ruled_row('\xC9', '\xCD', '\xCB', '\xBB'); }
std::string header_rule() { return ruled_row('\xCC', '\xCD', '\xCE', '\xB9'); }
std::string separator_row() { return ruled_row('\xC3', '\xC4', '\xC5', '\xB4'); }
std::string footer_rule() { return ruled_row('\xC3', '\xC4', '\xC1', '\xB4'); }

std::string title_row() {
    std::string row = " \xBA";
    for (std::size_t i = 0; i < 5; ++i) {
        std::string cell = " " + std::string(headings[i]);
        cell.resize(segment_widths[i], ' ');
        row += cell + "\xBA";
    }
    return row;
}

std::string credit_row() { return " \xB3    " + std::string(credit_text) + "     \xB3"; }

std::string bottom_border() { return ruled_row('\xC0', '\xC4', '\xC4', '\xD9'); }

}  // namespace vardus
