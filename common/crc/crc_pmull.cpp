// The carry-less-multiply kernel on ARMv8's PMULL, the same folding as the
// x86 kernel: sixty-four bytes a step into four 128-bit accumulators, the
// remainder of the folded value through the table. Many ARMv8 processors lack
// the instruction (the Raspberry Pi 4's Cortex-A72 among them), so it is
// chosen at run time.
#include "common/crc/crc.h"

#if defined(__aarch64__) && !defined(__AARCH64EB__)

#include <arm_neon.h>

#include "platform/processor.h"
#include "common/crc/crc_fold.h"

#define PMULL_TARGET __attribute__((target("+crypto")))

namespace crc {
namespace {

// Sixteen bytes as one 128-bit number, the first byte most significant; and
// back again.
inline uint8x16_t reverse_bytes(uint8x16_t v) {
    uint8x16_t halves = vrev64q_u8(v);
    return vextq_u8(halves, halves, 8);
}
inline uint8x16_t load_block(const unsigned char* p) { return reverse_bytes(vld1q_u8(p)); }

// The folding distances, each its low half, then its high half.
constexpr std::uint64_t by_1[2] = {x_power_mod(128), x_power_mod(192)};
constexpr std::uint64_t by_4[2] = {x_power_mod(512), x_power_mod(576)};

inline uint8x16_t halves(std::uint64_t low, std::uint64_t high) {
    return vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(low), vcreate_u64(high)));
}

PMULL_TARGET inline uint8x16_t fold(uint8x16_t x, uint8x16_t k, uint8x16_t next) {
    poly64x2_t px = vreinterpretq_p64_u8(x), pk = vreinterpretq_p64_u8(k);
    uint8x16_t low = vreinterpretq_u8_p128(vmull_p64(vgetq_lane_p64(px, 0), vgetq_lane_p64(pk, 0)));
    uint8x16_t high = vreinterpretq_u8_p128(vmull_high_p64(px, pk));
    return veorq_u8(veorq_u8(low, high), next);
}

}  // namespace

bool crc16_pmull_available() { return host::processor_has(host::Feature::pmull); }

PMULL_TARGET std::uint16_t crc16_pmull(std::uint16_t crc, const unsigned char* data, std::size_t size) {
    if (size < 64) return crc16_portable(crc, data, size);
    const uint8x16_t fold_by_1 = halves(by_1[0], by_1[1]);  // one block further
    const uint8x16_t fold_by_4 = halves(by_4[0], by_4[1]);  // four blocks further
    // A running register is the same as its two bytes added into the first two.
    uint8x16_t x0 = veorq_u8(load_block(data), halves(0, static_cast<std::uint64_t>(crc) << 48));
    uint8x16_t x1 = load_block(data + 16), x2 = load_block(data + 32), x3 = load_block(data + 48);
    data += 64;
    size -= 64;
    while (size >= 64) {
        x0 = fold(x0, fold_by_4, load_block(data));
        x1 = fold(x1, fold_by_4, load_block(data + 16));
        x2 = fold(x2, fold_by_4, load_block(data + 32));
        x3 = fold(x3, fold_by_4, load_block(data + 48));
        data += 64;
        size -= 64;
    }
    uint8x16_t x = fold(fold(fold(x0, fold_by_1, x1), fold_by_1, x2), fold_by_1, x3);
    while (size >= 16) {
        x = fold(x, fold_by_1, load_block(data));
        data += 16;
        size -= 16;
    }
    unsigned char folded[16];
    vst1q_u8(folded, reverse_bytes(x));
    return crc16_portable(crc16_portable(0, folded, 16), data, size);
}

}  // namespace crc

#endif
