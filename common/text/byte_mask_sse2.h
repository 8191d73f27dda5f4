// The byte mask on x86's SSE2, present on every x86-64 processor.
#pragma once

#if defined(__SSE2__)
#define FRAME_BYTE_MASK_SSE2 1

#include <emmintrin.h>

#include <cstdint>

namespace text {

inline std::uint64_t byte_mask_sse2(const char* p, char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
        mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
    return mask;
}

}  // namespace text

#endif
