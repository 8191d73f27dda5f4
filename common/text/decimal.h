// Decimal numbers as the nodelist files and their names write them: the one
// reading of digits that every caller shares. Each caller then holds the
// value to its own form (how many digits, what range, what follows).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace text {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct LeadingDigits {
    std::string_view digits;  // the digits the text begins with; empty when none
    std::uint64_t value = 0;  // what they spell, where it fits
    bool fits = true;         // whether the value fits in 64 bits
};

// The digits up to the first other character, and their value.
constexpr LeadingDigits leading_digits(std::string_view text) {
    LeadingDigits number;
    std::size_t end = 0;
    for (; end < text.size() && is_digit(text[end]); ++end) {
        const auto digit = static_cast<std::uint64_t>(text[end] - '0');
        if (number.value > (UINT64_MAX - digit) / 10) number.fits = false;
        number.value = number.value * 10 + digit;
    }
    number.digits = text.substr(0, end);
    return number;
}

// The text as a whole number: one digit or more, nothing else, within 64 bits.
constexpr std::optional<std::uint64_t> whole_number(std::string_view text) {
    const LeadingDigits number = leading_digits(text);
    if (number.digits.empty() || number.digits.size() != text.size() || !number.fits) return std::nullopt;
    return number.value;
}

// The shape in which a nodelist's first line writes its CRC: blanks and
// tabs, one sign, digits up to the first other character, as the C
// library's atoi reads it.
struct SignedNumber {
    bool negative = false;
    LeadingDigits magnitude;
};

constexpr SignedNumber signed_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    SignedNumber number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    number.magnitude = leading_digits(text.substr(i));
    return number;
}

}  // namespace text
