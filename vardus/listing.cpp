#include "vardus/listing.h"

#include <algorithm>

namespace vardus {
namespace {

// Box characters of code page 437.
constexpr char light_vertical = '\xB3';
constexpr std::size_t segment_widths[] = {9, 25, 16, 16, 6};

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

std::string_view cut(std::string_view text, std::size_t length) { return text.substr(0, std::min(text.size(), length)); }

// A value cut to its width over a column of blanks, as "%-W.Ws" puts it.
void put_column(char* column, std::string_view value, std::size_t width, bool underscores_to_blanks) {
    value = cut(value, width);
    for (std::size_t i = 0; i < value.size(); ++i)
        column[i] = (underscores_to_blanks && value[i] == '_') ? ' ' : value[i];
}

// Splits off the next field: commas before it are passed over.
std::string_view next_token(std::string_view& rest) {
    std::size_t start = rest.find_first_not_of(',');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    std::size_t end = std::min(rest.find(','), rest.size());
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

}  // namespace

NodeFields split_node_line(std::string_view line) {
    NodeFields f;
    f.number = next_token(line);
    f.name = next_token(line);
    f.location = next_token(line);
    f.sysop = next_token(line);
    f.telephone = next_token(line);
    f.baud = next_token(line);
    return f;
}

KeywordFields split_keyword_line(std::string_view line) {
    KeywordFields f;
    f.keyword = next_token(line);
    f.number = next_token(line);
    return f;
}

void blank_underscores(std::string& text) { std::replace(text.begin(), text.end(), '_', ' '); }

void format_node_row(char* row, std::string_view current_net, const NodeFields& fields) {
    static const std::string empty_row = [] {
        std::string r(row_width, ' ');
        for (std::size_t at : {1, 11, 37, 54, 71, 78}) r[at] = light_vertical;
        return r;
    }();
    std::char_traits<char>::copy(row, empty_row.data(), row_width);
    // The address: net, "/", node number of at most five characters; 8 shown.
    char address[net_width + 1 + 5 + 64];
    std::size_t net = std::min(current_net.size(), sizeof address - 6);
    std::char_traits<char>::copy(address, current_net.data(), net);
    address[net] = '/';
    std::string_view number = cut(fields.number, 5);
    std::char_traits<char>::copy(address + net + 1, number.data(), number.size());
    put_column(row + 3, std::string_view(address, net + 1 + number.size()), 8, false);
    put_column(row + 13, cut(fields.name, 25), 24, true);
    put_column(row + 39, cut(fields.location, 16), 15, true);
    put_column(row + 56, cut(fields.telephone, 16), 15, false);
    put_column(row + 73, cut(fields.baud, 5), 4, false);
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
    return " \xBA Address \xBA Name                    \xBA Location       \xBA Telephone      \xBA Baud \xBA";
}

std::string credit_row() { return " \xB3    " + std::string(credit_text) + "     \xB3"; }

std::string bottom_border() { return " \xC0" + std::string(76, '\xC4') + "\xD9"; }

}  // namespace vardus
