// The shape in which the nodelist files write a number: blanks and tabs, one
// sign, digits up to the first other character, as the C library's atoi
// reads it. Each caller sums the digits with its own limit.
#pragma once

#include <string_view>

namespace text {

struct SignedNumber {
    bool negative = false;
    std::string_view digits;  // empty when none follow
};

inline SignedNumber split_signed_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    SignedNumber number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    number.digits = text.substr(i, end - i);
    return number;
}

}  // namespace text
