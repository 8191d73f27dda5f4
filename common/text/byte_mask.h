// Byte masks: for the 64 bytes at p, bit i set where byte i equals c. The
// text reader finds line ends and VARDUS its field separators through them.
// The portable form runs everywhere; a processor's own form, where one is
// built, is chosen at build time and must give the same bits.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>

#include "common/text/byte_mask_neon.h"
#include "common/text/byte_mask_sse2.h"

namespace text {

inline std::uint64_t byte_mask_portable(const char* p, char c) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(p[i] == c) << i;
    return mask;
}

struct ByteMaskKernel {
    const char* name;
    std::uint64_t (*mask)(const char* p, char c);
};

// Every form this build has, the portable one first and the fastest last.
inline constexpr ByteMaskKernel byte_mask_kernels_built[] = {
    {"portable", byte_mask_portable},
#if defined(FRAME_BYTE_MASK_SSE2)
    {"sse2", byte_mask_sse2},
#endif
#if defined(FRAME_BYTE_MASK_NEON)
    {"neon", byte_mask_neon},
#endif
};
inline std::span<const ByteMaskKernel> byte_mask_kernels() { return byte_mask_kernels_built; }

// The fastest form: the table's last, chosen when compiling (each is part
// of its processor's baseline), so that the call is inlined.
inline std::uint64_t byte_mask(const char* p, char c) {
    return byte_mask_kernels_built[std::size(byte_mask_kernels_built) - 1].mask(p, c);
}

}  // namespace text
