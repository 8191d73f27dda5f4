#include "teblon/crc.h"

namespace teblon {
namespace {

constexpr std::uint32_t polynomial_with_top = 0x11021;

// a times b modulo the polynomial, both below x^16.
std::uint16_t multiply_mod(std::uint16_t a, std::uint16_t b) {
    std::uint32_t product = 0;
    for (int bit = 15; bit >= 0; --bit)
        if (b & (1u << bit)) product ^= static_cast<std::uint32_t>(a) << bit;
    for (int bit = 30; bit >= 16; --bit)
        if (product & (1u << bit)) product ^= polynomial_with_top << (bit - 16);
    return static_cast<std::uint16_t>(product);
}

}  // namespace

std::uint16_t crc16_combine(std::uint16_t crc_first, std::uint16_t crc_second, std::uint64_t second_size) {
    // Feeding a zero byte multiplies the register by x^8: the first part's
    // register, carried through second_size zero bytes, plus the second's.
    std::uint16_t power = 1, square = 0x100;  // x^0, then x^8, x^16, x^32, ...
    for (std::uint64_t n = second_size; n > 0; n >>= 1) {
        if (n & 1) power = multiply_mod(power, square);
        square = multiply_mod(square, square);
    }
    return static_cast<std::uint16_t>(multiply_mod(crc_first, power) ^ crc_second);
}

}  // namespace teblon
