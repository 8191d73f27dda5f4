// The byte mask on ARM's NEON (Advanced SIMD): on every AArch64 processor,
// and on 32-bit ARM where the build targets it (-mfpu=neon; Debian's armhf
// baseline does not). NEON has no movemask: each lane keeps one bit of its
// weight, and rounds of pairwise adds gather the bits into bytes.
#pragma once

#if defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN)
#define FRAME_BYTE_MASK_NEON 1

#include <arm_neon.h>

#include <cstdint>

namespace text {

inline std::uint64_t byte_mask_neon(const char* p, char c) {
    static constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weight = vld1q_u8(weights);
    const uint8x16_t wanted = vdupq_n_u8(static_cast<std::uint8_t>(c));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
    uint8x16_t b0 = vandq_u8(vceqq_u8(vld1q_u8(bytes), wanted), weight);
    uint8x16_t b1 = vandq_u8(vceqq_u8(vld1q_u8(bytes + 16), wanted), weight);
    uint8x16_t b2 = vandq_u8(vceqq_u8(vld1q_u8(bytes + 32), wanted), weight);
    uint8x16_t b3 = vandq_u8(vceqq_u8(vld1q_u8(bytes + 48), wanted), weight);
    // Pairs, then fours, then eights: byte k of the result holds bytes 8k..8k+7.
#if defined(__aarch64__)
    uint8x16_t sums = vpaddq_u8(vpaddq_u8(b0, b1), vpaddq_u8(b2, b3));
    sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
#else
    uint8x8_t pairs0 = vpadd_u8(vget_low_u8(b0), vget_high_u8(b0));
    uint8x8_t pairs1 = vpadd_u8(vget_low_u8(b1), vget_high_u8(b1));
    uint8x8_t pairs2 = vpadd_u8(vget_low_u8(b2), vget_high_u8(b2));
    uint8x8_t pairs3 = vpadd_u8(vget_low_u8(b3), vget_high_u8(b3));
    uint8x8_t sums = vpadd_u8(vpadd_u8(pairs0, pairs1), vpadd_u8(pairs2, pairs3));
    return vget_lane_u64(vreinterpret_u64_u8(sums), 0);
#endif
}

}  // namespace text

#endif
