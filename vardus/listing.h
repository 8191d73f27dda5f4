// VARDUS's listing: the node rows and the frame around them, in code page
// 437, every row 79 characters with its borders at the same places.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vardus {

inline constexpr std::string_view credit_text = "Listed by VARDUS of the KORVEN MIRASK TEBLON VARDUS nodelist suite.";
static_assert(credit_text.size() == 67);

inline constexpr std::size_t row_width = 79;
inline constexpr std::size_t net_width = 5;

// The fields of a node line after its leading comma, a run of commas being
// one separator; fields the line does not have are empty.
struct NodeFields {
    std::string_view number, name, location, sysop, telephone, baud;
};
NodeFields split_node_line(std::string_view line);
// The same one byte at a time: the plain form the fast one is checked against.
NodeFields split_node_line_by_bytes(std::string_view line);

// The first field of a line and the one after it, split the same way.
struct KeywordFields {
    std::string_view keyword, number;
};
KeywordFields split_keyword_line(std::string_view line);

// Replaces every underscore of the size bytes of text by a blank.
void blank_underscores(char* text, std::size_t size);

// The 79-character row of a node of the given net, without its line end.
void format_node_row(char* row, std::string_view current_net, const NodeFields& fields);
std::string node_row(std::string_view current_net, const NodeFields& fields);

// The net of the rows that follow, made once for each Zone, Region or Host line.
struct RowNet {
    char text[8] = {};
    std::size_t size = 0;                         // at most five characters
    std::uint64_t address = 0x202020202020202Fu;  // the net, "/" and blanks to eight bytes, first byte lowest
};
RowNet row_net(std::string_view current_net);

// The bytes a node row with its CR LF takes, and those after them that
// format_node_line may write over.
inline constexpr std::size_t node_line_size = row_width + 2;
inline constexpr std::size_t node_line_slack = 16;

// The row of a node line and its CR LF, as format_node_row makes it from
// split_node_line, at its fastest: the line must be readable for 192 bytes
// from its first character on (a TextReader's lines are), and up to 16
// bytes after the row may be written over.
void format_node_line(char* row, const RowNet& net, std::string_view line);
// The same from the commas of the line's first 128 bytes, found already: bit
// i of commas_low set where byte i is a comma, of commas_high where byte
// 64 + i is; bits past the line's end are not looked at.
void format_node_line(char* row, const RowNet& net, std::string_view line, std::uint64_t commas_low,
                      std::uint64_t commas_high);

// The row builders this build has, the plain one (format_node_row of
// split_node_line) first and the fastest, which format_node_line takes,
// last; each makes the same bytes. Chosen when compiling: the vector one
// uses the processor's baseline.
struct RowKernel {
    const char* name;
    void (*format)(char* row, const RowNet& net, std::string_view line, std::uint64_t commas_low,
                   std::uint64_t commas_high);
};
std::span<const RowKernel> row_kernels();

// The frame rows, each without its line end.
std::string top_border();
std::string title_row();
std::string header_rule();
std::string separator_row();
std::string footer_rule();
std::string credit_row();
std::string bottom_border();

}  // namespace vardus
