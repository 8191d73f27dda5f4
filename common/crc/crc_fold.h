// What the carry-less-multiply kernels share: the folding constants.
#pragma once

#include <cstdint>

namespace crc {

// x^n modulo the polynomial x^16 + x^12 + x^5 + 1. Folding a 64-bit half of
// an accumulator n bits further multiplies it by this. The kernels take
// their constants from it at compile time, so a run computes none.
constexpr std::uint64_t x_power_mod(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x11021;
    }
    return r;
}

}  // namespace crc
